// Renders the application icon's SVG to a square PNG of one size, so the
// PNG icons are made from the one drawing at build time.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ICON.svg SIZE OUT.png\n", argv[0]);
        return 2;
    }
    int size = std::atoi(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (icon && gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr)) {
        g_object_unref(icon);
        return 0;
    }
    std::fprintf(stderr, "%s: %s\n", argv[1], error ? error->message : "cannot render");
    return 1;
}
