#include "altitude/KeyMasking.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

struct KeyForm
{
    QString text;
    Qt::CaseSensitivity cs;
};

// Every spelling of the key a URL-quoting text may hold, longest first so
// that a shorter form never splits a longer one before it is masked.
QList<KeyForm> keyForms(const QString &apiKey)
{
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(apiKey));
    QStringList encoded{escaped};
    for (const QString &item : {apiKey, escaped}) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("k"), item);
        QUrl url;
        url.setQuery(query);
        for (const QUrl::ComponentFormattingOptions options : {QUrl::FullyEncoded, QUrl::PrettyDecoded})
            encoded << url.query(options).mid(2); // drop "k="
    }

    QList<KeyForm> forms{{apiKey, Qt::CaseSensitive}};
    for (const QString &form : std::as_const(encoded)) {
        // Percent escapes may come in either case of hex digit.
        const bool known = std::any_of(forms.cbegin(), forms.cend(), [&](const KeyForm &f) {
            return f.text.compare(form, Qt::CaseInsensitive) == 0;
        });
        if (!form.isEmpty() && !known)
            forms.append({form, Qt::CaseInsensitive});
    }
    std::stable_sort(forms.begin(), forms.end(),
                     [](const KeyForm &a, const KeyForm &b) { return a.text.size() > b.text.size(); });
    return forms;
}

} // namespace

QString maskApiKey(const QString &text, const QString &apiKey)
{
    if (apiKey.isEmpty())
        return text;
    QString masked = text;
    for (const KeyForm &form : keyForms(apiKey))
        masked.replace(form.text, QStringLiteral("***"), form.cs);
    return masked;
}
