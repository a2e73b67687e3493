// Writes a test image of a given format and size, a diagonal gradient, for
// the window tests' posters: make_image FORMAT WIDTH HEIGHT PATH, where
// FORMAT is any format GdkPixbuf can write (png, jpeg, webp, bmp, ...).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_image FORMAT WIDTH HEIGHT PATH\n");
        return 2;
    }
    int width = std::atoi(argv[2]);
    int height = std::atoi(argv[3]);
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!picture) return 1;
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar* pixel = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
            pixel[0] = static_cast<guchar>(x * 255 / width);
            pixel[1] = static_cast<guchar>(y * 255 / height);
            pixel[2] = 160;
        }
    }
    GError* error = nullptr;
    if (!gdk_pixbuf_save(picture, argv[4], argv[1], &error, nullptr)) {
        std::fprintf(stderr, "%s\n", error ? error->message : "could not save");
        return 1;
    }
    g_object_unref(picture);
    return 0;
}
