#include "photo/HeifColourProfile.h"

#include <QColorSpace>
#include <QPointF>

QByteArray iccProfileFromNclx(int colourPrimaries, int transferCharacteristics)
{
    QColorSpace::TransferFunction transfer = QColorSpace::TransferFunction::SRgb;
    float gamma = 0.0f;
    switch (transferCharacteristics) {
    // The video curves (BT.709, BT.601, BT.2020) are shown on displays with
    // the sRGB curve, as phones and browsers do.
    case 1:
    case 6:
    case 13:
    case 14:
    case 15:
        break;
    case 4:
        transfer = QColorSpace::TransferFunction::Gamma;
        gamma = 2.2f;
        break;
    case 5:
        transfer = QColorSpace::TransferFunction::Gamma;
        gamma = 2.8f;
        break;
    case 8:
        transfer = QColorSpace::TransferFunction::Linear;
        break;
    default: // unspecified, or a curve (PQ, HLG) no ICC of the toolkit describes
        return {};
    }

    QColorSpace space;
    switch (colourPrimaries) {
    case 1: // BT.709, the primaries of sRGB
        space = QColorSpace(QColorSpace::Primaries::SRgb, transfer, gamma);
        break;
    case 12: // Display P3
        space = QColorSpace(QColorSpace::Primaries::DciP3D65, transfer, gamma);
        break;
    case 9: // BT.2020
        space = QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.708, 0.292), QPointF(0.170, 0.797),
                            QPointF(0.131, 0.046), transfer, gamma);
        break;
    default:
        return {};
    }
    return space.isValid() ? space.iccProfile() : QByteArray();
}
