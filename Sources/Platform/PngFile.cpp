#include "Platform/PngFile.h"

#include "Platform/PlatformFiles.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kel::platform {

namespace {

struct CFileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using CFile = std::unique_ptr<FILE, CFileCloser>;

// The file being written beside the target: removed unless it took the target's place (or must
// stay as the one complete copy).
struct CPartFile {
    std::string path;
    bool committed = false;
    ~CPartFile() {
        if (!committed) unlink(path.c_str());
    }
};

// libpng reports errors through a callback that must not return; it longjmps back to the
// setjmp in the caller, with the message kept here first.
struct CPngErrorSink {
    std::string message;
};

void onPngError(png_structp png, png_const_charp text) {
    if (auto* sink = static_cast<CPngErrorSink*>(png_get_error_ptr(png))) sink->message = text ? text : "";
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

} // namespace

bool writePngFile(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t stride, std::string* error) {
    if (width <= 0 || height <= 0 || !pixels) return fail(error, "PNG: empty image");
    // Written beside the target and put in its place once complete (replaceFile), so that a
    // write that fails (a full disk, a folder gone) leaves no cut-short file and an older file as
    // it was. A device or a folder at the path is refused rather than replaced.
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
        return fail(error, "PNG: cannot create " + path + ": " +
                               (S_ISDIR(target.st_mode) ? "it is a folder" : "it is not a regular file"));
    static std::atomic<uint32_t> serial{0};
    const std::string part = path + ".part-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(error, "PNG: cannot create " + path + ": " + std::strerror(errno));
    CPartFile partFile{part};
    CFile file(fdopen(fd, "wb"));
    if (!file) {
        close(fd);
        return fail(error, "PNG: cannot create " + path + ": " + std::strerror(errno));
    }
    CPngErrorSink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail(error, "PNG: out of memory");
    }
    // Everything the jump can skip is made before setjmp, so nothing leaks on an error.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(error, "PNG: writing " + path + " failed: " + sink.message);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = pixels + static_cast<int64_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = p[4 * x];
            row[3 * x + 1] = p[4 * x + 1];
            row[3 * x + 2] = p[4 * x + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    const bool closed = std::fclose(file.release()) == 0;
    if (!flushed || !closed) return fail(error, "PNG: writing " + path + " failed: " + std::strerror(errno));
    const CReplaceResult replaced = replaceFile(part.c_str(), path.c_str());
    if (replaced.keptTemp) {
        // The picture at path may be cut short; the whole one stays beside it.
        partFile.committed = true;
        return fail(error, "PNG: writing " + path + " in place failed: " + std::strerror(replaced.error) +
                               "; the complete picture is kept in " + part);
    }
    if (replaced.error != 0)
        return fail(error, "PNG: cannot create " + path + ": " + std::strerror(replaced.error));
    partFile.committed = true;
    return true;
}

bool readPngFile(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                 std::string* error) {
    pixels.clear();
    width = height = 0;
    CFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(error, "PNG: cannot open " + path);
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return fail(error, "PNG: not a PNG file: " + path);
    CPngErrorSink sink;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail(error, "PNG: out of memory");
    }
    std::vector<uint8_t> image;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        pixels.clear();
        width = height = 0;
        return fail(error, "PNG: reading " + path + " failed: " + sink.message);
    }
    png_init_io(png, file.get());
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 65536 || h > 65536) png_error(png, "unsupported size");
    const int colorType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png), png_set_strip_alpha(png);
    // The fourth byte of every pixel is filled with 255.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row layout");
    image.resize(size_t(w) * 4 * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = image.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    pixels.swap(image);
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

} // namespace kel::platform
