#pragma once

#include <QByteArray>

// The ICC profile matching an nclx description (H.273 code points); empty
// when the toolkit has no such colour space or the description says nothing.
QByteArray iccProfileFromNclx(int colourPrimaries, int transferCharacteristics);
