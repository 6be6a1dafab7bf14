/*
 * Streams the bytes out in binary mode; an error from write() stays set through close(), so one
 * fail() check covers both.
 */
#include "tests/support/file_writer.h"

#include <fstream>

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return !out.fail();
}
