/*
 * Drives a plug-in through its VST dispatcher to get a picture of its open editor, then encodes
 * that picture with libpng. One request object goes to the plug-in repeatedly: the idle rounds
 * bring back its size and whether drawing is pending, and a last round, with a buffer attached,
 * brings back the pixels. The editor and the instance are closed before the file is written, so
 * saving depends only on the copied pixels. Each step reports failure by returning false with a
 * reason in the shared error string.
 */
#include "EditorPicture.h"

#include "TempFile.h"

#include "Host/EditorPictureRequest.h"
#include "VstHost/VstHost.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brm::render {

namespace {

namespace vst = brm::platform::vst;
using brm::vsthost::HostConfig;
using brm::vsthost::VstInstance;
using brm::vsthost::VstLibrary;

// Bounds the wait for an editor that never stops repainting: after the last round the picture is
// fetched even if drawing is still pending.
constexpr int kMaxIdles = 100;

bool askPicture(VstInstance& instance, EditorPictureRequest& request) {
    return instance.dispatch(vst::effVendorSpecific, kEditorPictureRequest, kEditorPictureRequestArg, &request, 0.0f) ==
           1;
}

/// Writes rows of blue, green, red, unused as 8-bit RGB.
bool writePng(FILE* file, int32_t width, int32_t height, const std::vector<uint8_t>& pixels, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        error = "libpng could not start";
        return false;
    }
    // Both the info struct and the row buffer exist before setjmp, so a jump back from libpng
    // skips no destructor and finds their values unchanged.
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(width) * 3);
    // setjmp gives 0 at first; any later libpng error in this function returns here with a
    // non-zero value, and the structs are freed. The file stays open, as the caller closes it.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        error = "libpng could not write the picture";
        return false;
    }
    png_init_io(png, file);
    // Eight bits for each of three channels matches the row buffer's width * 3 bytes, and without
    // interlacing one pass over the rows is enough.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        // Rows are packed without padding: at width 100, row 2 starts at byte 2 * 100 * 4 = 800.
        // The casts come first so that the product is not computed in 32 bits.
        const uint8_t* in = pixels.data() + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            // Reverses the channel order: input bytes 10, 20, 30, 0 become 30, 20, 10, and the
            // fourth is dropped.
            row[size_t(x) * 3 + 0] = in[size_t(x) * 4 + 2];
            row[size_t(x) * 3 + 1] = in[size_t(x) * 4 + 1];
            row[size_t(x) * 3 + 2] = in[size_t(x) * 4 + 0];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

/// The picture into a temporary file beside `path`, renamed to it.
bool savePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
             std::string& error) {
    // A symbolic link stays: the file it points to is written.
    std::error_code linkError;
    const std::filesystem::path target(fileBehind(path, linkError));
    if (linkError) {
        error = "cannot write " + path + ": cannot follow the link: " + linkError.message();
        return false;
    }
    // A bare name such as "shot.png" has no parent path, so the current folder is used. Keeping
    // the temporary file in the target's folder lets the rename stay within one file system.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string name;
    const int fd = createTemporary(folder.string(), target.filename().string(), name);
    if (fd < 0) {
        error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // From here the stream owns the descriptor, and fclose closes both.
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        discardTemporary(name);
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writePng(file, width, height, pixels, error);
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here. The
    // close runs even after a failed encode, whose own error message is then kept.
    if (std::fclose(file) != 0 && ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok) {
        std::error_code ec;
        commitTemporary(name, target.string(), ec);
        if (ec) {
            error = "cannot write " + path + ": " + ec.message();
            ok = false;
        }
    }
    if (!ok)
        discardTemporary(name);
    return ok;
}

} // namespace

bool writeEditorPicture(const std::string& pluginPath, const std::string& pngPath, std::string& error) {
    // The plug-in chooses its window backend when it makes its first window.
    ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    // Declared before the instance and so destroyed after it: the plug-in's code must stay loaded
    // while the instance is torn down.
    VstLibrary library;
    if (!library.open(pluginPath)) {
        error = "cannot load " + pluginPath + ": " + library.error();
        return false;
    }
    HostConfig config;
    config.vendor = "Morvelance";
    config.product = "morvelance-render";
    std::unique_ptr<VstInstance> instance = VstInstance::create(library, config);
    if (!instance) {
        error = "the plug-in " + pluginPath + " made no instance";
        return false;
    }
    instance->dispatch(vst::effOpen);

    vst::ERect* rect = nullptr;
    if (instance->dispatch(vst::effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) {
        error = "the plug-in has no editor";
        return false;
    }
    // The size is copied now because the rectangle is the plug-in's memory; it serves only for the
    // comparison further down.
    const int32_t rectWidth = rect->right - rect->left;
    const int32_t rectHeight = rect->bottom - rect->top;
    if (instance->dispatch(vst::effEditOpen, 0, 0, nullptr) == 0) {
        error = "the plug-in's editor did not open";
        return false;
    }

    EditorPictureRequest request;
    bool answered = false;
    for (int i = 0; i < kMaxIdles; ++i) {
        instance->dispatch(vst::effEditIdle);
        answered = askPicture(*instance, request);
        // An unanswered request ends the loop at once, since more idling would not make the
        // plug-in support it.
        if (!answered || request.pending == 0)
            break;
    }
    std::vector<uint8_t> pixels;
    if (answered && request.width > 0 && request.height > 0) {
        // Four bytes per pixel: 800 x 600 needs 1,920,000 bytes. The vector must not be resized
        // after its address is put into the request.
        pixels.resize(size_t(request.width) * size_t(request.height) * 4);
        request.pixels = pixels.data();
        request.capacity = pixels.size();
        answered = askPicture(*instance, request) && request.copied == 1;
    }
    instance->dispatch(vst::effEditClose);
    instance->close();
    if (!answered) {
        error = "the plug-in gave no picture of its editor";
        return false;
    }
    // A mismatch is only reported; the file takes the size the plug-in gave with the picture,
    // which is the one the pixel rows follow.
    if (request.width != rectWidth || request.height != rectHeight)
        std::fprintf(stderr, "morvelance-render: the editor window is %d x %d pixels, its rectangle %d x %d\n",
                     request.width, request.height, rectWidth, rectHeight);
    if (!savePng(pngPath, request.width, request.height, pixels, error))
        return false;
    std::printf("editor -> %s: %d x %d pixels\n", pngPath.c_str(), request.width, request.height);
    return true;
}

} // namespace brm::render
