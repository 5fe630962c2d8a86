#pragma once

#include <QString>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// libjpeg reports a fatal error by calling a function that must not return:
// ours jumps back to the setjmp the caller armed in `jump`, keeping the
// library's message, and its warnings print nothing.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// Prepares errors; the result goes into a libjpeg object's err field.
jpeg_error_mgr *setUpJpegErrors(JpegErrors &errors);

QString jpegErrorMessage(const JpegErrors &errors);
