/*
 * Fetches the zlib-packed page from the running module's resources and unpacks it into a string
 * the caller owns. load_page finds the bytes and hands a view of them to inflate_page; both report
 * failure by throwing StartupError.
 */
#include "win/page_resource.h"

#include <windows.h>
#include <zlib.h>

#include "application.h"
#include "win/resource_ids.h"
#include "win/text.h"

namespace pellimo::win {

std::string inflate_page(std::string_view packed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw StartupError("cannot unpack the page: out of memory");
    }
    std::string out;
    // A first guess, not a limit: 1000 packed bytes get 9096 bytes of room, which doubles when it
    // fills up.
    out.resize(packed.size() * 5 + 4096);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (stream.total_out == out.size()) {
            out.resize(out.size() * 2);
        }
        // Set again on each round, because resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && stream.avail_out != 0) {
            break;  // the input ended before the data did
        }
        if (rc == Z_BUF_ERROR) {
            rc = Z_OK;  // only the output was full
        }
    }
    const auto size = stream.total_out;
    // Comes before the check so that the throw below does not leak zlib's state.
    inflateEnd(&stream);
    // Bytes left over after the end of the stream count as damage too.
    if (rc != Z_STREAM_END || stream.avail_in != 0) {
        throw StartupError("cannot unpack the page: the stored copy is damaged");
    }
    out.resize(size);
    return out;
}

std::string load_page() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(PELLIMO_PAGE_ID), MAKEINTRESOURCEW(10));
    // A failed step passes null down to the single check below.
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) {
        throw StartupError("the page is missing from the executable: " +
                           error_text(GetLastError()));
    }
    // The view points into the loaded module, so there is nothing to free.
    return inflate_page(
        std::string_view(static_cast<const char*>(data), SizeofResource(module, found)));
}

}  // namespace pellimo::win
