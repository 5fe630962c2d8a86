#include "photo/jpeg/JpegErrors.h"

namespace {

[[noreturn]] void onError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

} // namespace

jpeg_error_mgr *setUpJpegErrors(JpegErrors &errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.output_message = ignoreMessage;
    return &errors.manager;
}

QString jpegErrorMessage(const JpegErrors &errors)
{
    return QString::fromLocal8Bit(errors.message);
}
