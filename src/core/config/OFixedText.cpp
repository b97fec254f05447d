/*
 * Copies text into fixed-width fields, NUL-filling the rest, and compares two fields by their
 * text, each bounded by its width.
 */
#include "config/OFixedText.h"

void CopyText(char* dst, size_t width, const char* src)
{
    size_t i = 0;
    for (; i + 1 < width && src[i] != '\0'; ++i)
        dst[i] = src[i];
    for (; i < width; ++i)
        dst[i] = '\0';
}

bool TextEqual(const char* a, size_t na, const char* b, size_t nb)
{
    const size_t la = strnlen(a, na), lb = strnlen(b, nb);
    return la == lb && std::memcmp(a, b, la) == 0;
}
