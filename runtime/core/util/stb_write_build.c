/* stb_image_resize and stb_image_write compiled into our own build from the system's headers,
 * so that nothing of stb is linked from the system. They take our own pixels, never outside
 * bytes. */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
