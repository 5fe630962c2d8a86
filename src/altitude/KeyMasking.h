#pragma once

#include <QString>

// text with every spelling of apiKey a URL encoder or a service echoing it may
// produce replaced by "***": as typed, with any of its characters
// percent-encoded (hex digits in either case, '%' itself encoded again), a
// space as '+', a '/' escaped as JSON writes it. Unchanged when apiKey is
// empty. Applied to every line logged while a key is in use: the toolkit's
// own error texts quote the request URL, key included.
QString maskApiKey(const QString &text, const QString &apiKey);
