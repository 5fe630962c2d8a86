#include "photo/jpeg/JpegErrors.h"

#include <jerror.h>

namespace {

[[noreturn]] void onError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// Warnings that say the coded data is not what the file claims: the
// decoder then makes up what it could not read.
bool isDamage(int code)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_TOO_MUCH_DATA:
        return true;
    default:
        return false;
    }
}

void onMessage(j_common_ptr info, int level)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    if (level < 0) {
        if (errors->damage[0] == '\0' && isDamage(info->err->msg_code))
            (*info->err->format_message)(info, errors->damage);
        ++info->err->num_warnings;
    }
}

} // namespace

jpeg_error_mgr *setUpJpegErrors(JpegErrors &errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.output_message = ignoreMessage;
    errors.manager.emit_message = onMessage;
    return &errors.manager;
}

QString jpegErrorMessage(const JpegErrors &errors)
{
    return QStringLiteral("el archivo JPEG no se puede leer (libjpeg: %1)")
        .arg(QString::fromLocal8Bit(errors.message));
}

bool jpegDataDamaged(const JpegErrors &errors)
{
    return errors.damage[0] != '\0';
}

QString jpegDamageMessage(const JpegErrors &errors)
{
    return QStringLiteral("el archivo JPEG está dañado (libjpeg: %1)")
        .arg(QString::fromLocal8Bit(errors.damage));
}
