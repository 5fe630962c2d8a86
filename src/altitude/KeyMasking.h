#pragma once

#include <QString>

// text with every occurrence of apiKey, as typed or percent-encoded the way a
// URL carries it, replaced by "***". Unchanged when apiKey is empty. Applied
// to every line logged while a key is in use: the toolkit's own error texts
// quote the request URL, key included.
QString maskApiKey(const QString &text, const QString &apiKey);
