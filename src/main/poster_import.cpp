/*
 * Turns image bytes into a stored JPEG poster. import_poster takes them from a file or from base64
 * text, and both ways meet in poster_jpeg, which decodes, then turns, scales and flattens the
 * picture, then encodes it. Each step hands back either its result or a text for the user, and the
 * first failure ends the import, so nothing is stored until a complete JPEG exists. The limits on
 * bytes and pixels are tested before the costly step they guard.
 */
#include "main/poster_import.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "diary/poster_files.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

constexpr std::string_view not_an_image = "This file is not an image Filmwick can read. Choose a JPEG, PNG, WebP or GIF.";
constexpr std::string_view damaged_image = "This image is damaged or incomplete. Choose another file.";
constexpr std::string_view too_many_pixels = "This image is larger than 60 megapixels. Choose a smaller image.";
constexpr std::string_view too_many_bytes = "This file is larger than 50 MB. Choose a smaller image.";

// The panel colour of both pages, under transparent parts of a poster.
constexpr guint32 background = 0x17181cff;

// Owns one GObject reference and drops it on every way out of a function.
template <class T>
using GObjectPointer = std::unique_ptr<T, decltype([](T* object) { g_object_unref(object); })>;

// The parameters are long long so that the product of two gint sizes cannot overflow. The limit
// itself is allowed: 10000 by 6000 passes.
bool too_large(long long width, long long height) { return width * height > largest_poster_pixels; }

struct Measure {
    bool refused = false;
    // The lowest row the loader has drawn so far. Some loaders (PNG among
    // them) close a cut-off file without complaint; the rows they never
    // drew tell.
    bool drawn = false;
    // One past the lowest row drawn: an update at y 90 with height 10 gives 100, which equals the
    // height of a complete 100-row picture.
    int drawn_to = 0;
};

void area_updated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) {
    auto* measure = static_cast<Measure*>(data);
    measure->drawn = true;
    // The maximum, because a later update may lie higher up and must not undo the progress noted.
    measure->drawn_to = std::max(measure->drawn_to, y + height);
}

// Called once the header is read, before any pixel memory is taken: a size of
// 0 by 0 makes the loader stop at once, as gdk_pixbuf_get_file_info does.
void size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    if (!too_large(width, height)) return;
    static_cast<Measure*>(data)->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Feeds all bytes to a loader while the two callbacks note what happens in measure. The order of
// the tests below decides which text the user gets: a refused size can also make the loader fail,
// so it is tested first, and an unknown format comes before damage because it leaves no picture
// either.
Result<GObjectPointer<GdkPixbuf>> decode(std::string_view bytes) {
    GObjectPointer<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    Measure measure;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(size_prepared), &measure);
    g_signal_connect(loader.get(), "area-updated", G_CALLBACK(area_updated), &measure);
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                           &error);
    // Closed in any case: a loader left open complains when it is finalised.
    GError* close_error = nullptr;
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &close_error : nullptr);
    // Noted here because the error is freed before the tests that use it.
    bool unknown = error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    // The error of the write is kept over that of the close, so one free below is enough.
    if (!error) error = close_error;
    else if (close_error) g_error_free(close_error);
    if (error) g_error_free(error);
    if (measure.refused) return std::unexpected(std::string(too_many_pixels));
    // A file too short to be recognised while writing has no format even after the close, so it
    // counts as no image too.
    if (unknown || !gdk_pixbuf_loader_get_format(loader.get())) return std::unexpected(std::string(not_an_image));
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !picture) return std::unexpected(std::string(damaged_image));
    // A loader that reported no drawn area cannot be judged this way and is let through.
    if (measure.drawn && measure.drawn_to < gdk_pixbuf_get_height(picture))
        return std::unexpected(std::string(damaged_image));
    // The loader owns the picture and is released on return, so the caller needs a reference of
    // its own.
    return GObjectPointer<GdkPixbuf>(GDK_PIXBUF(g_object_ref(picture)));
}

GObjectPointer<GdkPixbuf> poster_picture(GdkPixbuf* decoded) {
    // Turned first, since a quarter turn swaps width and height and the limit applies to the
    // upright height.
    GObjectPointer<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(decoded));
    int width = gdk_pixbuf_get_width(upright.get());
    int height = gdk_pixbuf_get_height(upright.get());
    if (height > poster_height) {
        // Adding half the height rounds to the nearest pixel: 2000 by 3500 gives (2400000 + 1750)
        // / 3500 = 686. A picture 1 wide and 5000 high would come to 0, hence the minimum of 1.
        int scaled_width = std::max(1, static_cast<int>((static_cast<long long>(width) * poster_height + height / 2) / height));
        upright.reset(gdk_pixbuf_scale_simple(upright.get(), scaled_width, poster_height, GDK_INTERP_HYPER));
        width = scaled_width;
        height = poster_height;
    }
    // JPEG has no transparency, so a picture with an alpha channel is laid on the background
    // first.
    if (!gdk_pixbuf_get_has_alpha(upright.get())) return upright;
    GObjectPointer<GdkPixbuf> flat(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    gdk_pixbuf_fill(flat.get(), background);
    // Same size and no offset, so the interpolation has nothing to smooth; 255 leaves the
    // picture's own alpha as it is.
    gdk_pixbuf_composite(upright.get(), flat.get(), 0, 0, width, height, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
    return flat;
}

Result<std::string> encode_jpeg(GdkPixbuf* picture) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "jpeg", &error, "quality", "90", nullptr)) {
        // The message is copied, since it goes away with the error.
        std::string text = error ? error->message : "The poster could not be encoded as JPEG.";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    std::string jpeg(buffer, size);
    g_free(buffer);
    return jpeg;
}

// The first test is an estimate that ignores padding: 50000000 bytes make 66666668 characters,
// which count as 50000001, so the 3 spare bytes keep a file at the limit from being refused. The
// exact size is tested after decoding.
Result<std::string> decoded_base64(const std::string& text) {
    // Four characters carry three bytes; refused before anything is decoded.
    if (text.size() / 4 * 3 > largest_poster_file + 3) return std::unexpected(std::string(too_many_bytes));
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    std::string decoded(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    if (decoded.size() > largest_poster_file) return std::unexpected(std::string(too_many_bytes));
    return decoded;
}

}  // namespace

Result<std::string> poster_jpeg(std::string_view image_bytes) {
    if (image_bytes.size() > largest_poster_file) return std::unexpected(std::string(too_many_bytes));
    // Without this an empty file would reach the loader with nothing to recognise.
    if (image_bytes.empty()) return std::unexpected(std::string(not_an_image));
    auto decoded = decode(image_bytes);
    if (!decoded) return std::unexpected(decoded.error());
    auto picture = poster_picture(decoded->get());
    return encode_jpeg(picture.get());
}

Result<std::string> poster_jpeg_from_file(const std::string& path) {
    std::error_code failure;
    auto size = std::filesystem::file_size(path, failure);
    if (failure) return std::unexpected("This file cannot be read: " + platform::io_error_text(failure.value()));
    // Tested before read_file, so that a huge file is never loaded into memory.
    if (size > largest_poster_file) return std::unexpected(std::string(too_many_bytes));
    auto bytes = platform::files().read_file(path);
    if (!bytes) return std::unexpected("This file cannot be read: " + bytes.error().text);
    gint width = 0;
    gint height = 0;
    // Reads the header for the size alone. poster_jpeg tests both limits again, on the bytes
    // already read.
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return std::unexpected(std::string(not_an_image));
    if (too_large(width, height)) return std::unexpected(std::string(too_many_pixels));
    return poster_jpeg(*bytes);
}

DiaryResponse import_poster(const Diary& diary, const Json& data) {
    std::string title = text_member(data, "title").value_or("");
    // This failure stands when the request has neither an absolute path nor bytes. A relative path
    // is passed over, and "bytes" is then tried.
    Result<std::string> jpeg = std::unexpected(std::string("Choose an image file for the poster."));
    if (auto path = text_member(data, "path"); path && path->starts_with('/'))
        jpeg = poster_jpeg_from_file(*path);
    else if (auto bytes = text_member(data, "bytes")) {
        auto decoded = decoded_base64(*bytes);
        jpeg = decoded ? poster_jpeg(*decoded) : Result<std::string>(std::unexpected(decoded.error()));
    }
    if (!jpeg) return std::unexpected(jpeg.error());
    auto image = store_new_poster(diary, title, *jpeg);
    if (!image) return std::unexpected(image.error());
    return Json{{"image", *image}};
}

}  // namespace filmwick
