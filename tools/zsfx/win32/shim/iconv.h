// iconv for the Windows build of zsfx, on the system's code-page
// conversions: the encodings the language files use ("UTF-8", "UTF-16LE"
// and "CPnnn"). A character the target cannot hold fails with EILSEQ, as
// iconv does, never a best-fit stand-in.
#pragma once

#include <stddef.h>

typedef struct zsfx_iconv* iconv_t;

iconv_t iconv_open(const char* to, const char* from);
size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft);
int iconv_close(iconv_t cd);
