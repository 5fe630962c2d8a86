#include "app/AnnexDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const QString kOrganisation = QStringLiteral("Cartofolio");
const QString kApplication = QStringLiteral("Cartofolio");

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

void selectData(QComboBox *combo, const QVariant &value)
{
    const int index = combo->findData(value);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

AnnexDialog::AnnexDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("annexDialog"));
    setWindowTitle(QStringLiteral("Crear anexo fotográfico"));
    titleEdit = named(new QLineEdit, "annexTitleEdit");
    projectEdit = named(new QLineEdit, "annexProjectEdit");
    projectEdit->setPlaceholderText(QStringLiteral("Nombre del proyecto o estudio"));
    authorEdit = named(new QLineEdit, "annexAuthorEdit");
    perPageCombo = named(new QComboBox, "annexPerPageCombo");
    for (const int n : {1, 2, 4, 6})
        perPageCombo->addItem(QString::number(n), n);
    paperCombo = named(new QComboBox, "annexPaperCombo");
    paperCombo->addItem(QStringLiteral("A4"), int(AnnexPaper::A4));
    paperCombo->addItem(QStringLiteral("Carta"), int(AnnexPaper::Letter));
    orientationCombo = named(new QComboBox, "annexOrientationCombo");
    orientationCombo->addItem(QStringLiteral("Vertical"), false);
    orientationCombo->addItem(QStringLiteral("Apaisada"), true);
    dpiCombo = named(new QComboBox, "annexDpiCombo");
    dpiCombo->addItem(QStringLiteral("150 ppp (pantalla, archivo liviano)"), 150);
    dpiCombo->addItem(QStringLiteral("300 ppp (imprenta)"), 300);
    orderCombo = named(new QComboBox, "annexOrderCombo");
    orderCombo->addItem(QStringLiteral("Fecha de captura"), int(AnnexOrder::CaptureDate));
    orderCombo->addItem(QStringLiteral("Nombre"), int(AnnexOrder::Name));
    latLonCheck =
        named(new QCheckBox(QStringLiteral("Latitud y longitud en cada pie de foto")), "annexLatLonCheck");
    sourceLabel = named(new QLabel, "annexSourceLabel");
    sourceLabel->setWordWrap(true);
    sourceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Título:"), titleEdit);
    form->addRow(QStringLiteral("Proyecto:"), projectEdit);
    form->addRow(QStringLiteral("Autor:"), authorEdit);
    form->addRow(QStringLiteral("Fotos por página:"), perPageCombo);
    form->addRow(QStringLiteral("Papel:"), paperCombo);
    form->addRow(QStringLiteral("Orientación:"), orientationCombo);
    form->addRow(QStringLiteral("Resolución de las fotos:"), dpiCombo);
    form->addRow(QStringLiteral("Orden:"), orderCombo);
    form->addRow(QString(), latLonCheck);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Crear…"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("annexCreateButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(sourceLabel);
    layout->addWidget(buttons);
    setOptions(AnnexOptions());
}

void AnnexDialog::setOptions(const AnnexOptions &o)
{
    titleEdit->setText(o.title);
    projectEdit->setText(o.project);
    authorEdit->setText(o.author);
    selectData(perPageCombo, o.photosPerPage);
    selectData(paperCombo, int(o.paper));
    selectData(orientationCombo, o.landscape);
    selectData(dpiCombo, o.dpi);
    selectData(orderCombo, int(o.order));
    latLonCheck->setChecked(o.showLatLon);
}

AnnexOptions AnnexDialog::options() const
{
    AnnexOptions o;
    o.title = titleEdit->text().trimmed().isEmpty() ? AnnexOptions().title : titleEdit->text().trimmed();
    o.project = projectEdit->text().trimmed();
    o.author = authorEdit->text().trimmed();
    o.photosPerPage = perPageCombo->currentData().toInt();
    o.paper = AnnexPaper(paperCombo->currentData().toInt());
    o.landscape = orientationCombo->currentData().toBool();
    o.dpi = dpiCombo->currentData().toInt();
    o.order = AnnexOrder(orderCombo->currentData().toInt());
    o.showLatLon = latLonCheck->isChecked();
    return o;
}

void AnnexDialog::setSourceText(const QString &text)
{
    sourceLabel->setText(text);
}

AnnexOptions rememberedAnnexOptions()
{
    QSettings settings(kOrganisation, kApplication);
    AnnexOptions o;
    settings.beginGroup(QStringLiteral("annex"));
    o.title = settings.value(QStringLiteral("title"), o.title).toString();
    o.project = settings.value(QStringLiteral("project")).toString();
    o.author = settings.value(QStringLiteral("author")).toString();
    const int perPage = settings.value(QStringLiteral("photosPerPage"), o.photosPerPage).toInt();
    if (isAnnexPhotosPerPage(perPage))
        o.photosPerPage = perPage;
    o.paper = settings.value(QStringLiteral("paper")).toString() == QLatin1String("carta")
                  ? AnnexPaper::Letter
                  : AnnexPaper::A4;
    o.landscape = settings.value(QStringLiteral("landscape"), false).toBool();
    o.dpi = settings.value(QStringLiteral("dpi"), 150).toInt() == 300 ? 300 : 150;
    o.order = settings.value(QStringLiteral("order")).toString() == QLatin1String("nombre")
                  ? AnnexOrder::Name
                  : AnnexOrder::CaptureDate;
    o.showLatLon = settings.value(QStringLiteral("latLon"), false).toBool();
    return o;
}

void rememberAnnexOptions(const AnnexOptions &o)
{
    QSettings settings(kOrganisation, kApplication);
    settings.beginGroup(QStringLiteral("annex"));
    settings.setValue(QStringLiteral("title"), o.title);
    settings.setValue(QStringLiteral("project"), o.project);
    settings.setValue(QStringLiteral("author"), o.author);
    settings.setValue(QStringLiteral("photosPerPage"), o.photosPerPage);
    settings.setValue(QStringLiteral("paper"),
                      o.paper == AnnexPaper::Letter ? QStringLiteral("carta") : QStringLiteral("a4"));
    settings.setValue(QStringLiteral("landscape"), o.landscape);
    settings.setValue(QStringLiteral("dpi"), o.dpi);
    settings.setValue(QStringLiteral("order"),
                      o.order == AnnexOrder::Name ? QStringLiteral("nombre") : QStringLiteral("fecha"));
    settings.setValue(QStringLiteral("latLon"), o.showLatLon);
}
