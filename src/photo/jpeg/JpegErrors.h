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
    // The first warning that means damaged data (a premature end, corrupt or
    // misplaced data, a bad restart marker); empty while there is none.
    char damage[JMSG_LENGTH_MAX] = {};
};

// Prepares errors; the result goes into a libjpeg object's err field.
jpeg_error_mgr *setUpJpegErrors(JpegErrors &errors);

// The library's error, after a sentence of ours: its own text is English.
QString jpegErrorMessage(const JpegErrors &errors);

// Whether the data read so far was damaged, and how, in the same form.
bool jpegDataDamaged(const JpegErrors &errors);
QString jpegDamageMessage(const JpegErrors &errors);
