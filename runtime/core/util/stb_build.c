/* stb_image compiled into our own build from the system's header, so that the sanitizers and the
 * fuzzer see inside it. Only the loaders that fuzz clean are built; image_format.cpp decides by
 * magic bytes which one a buffer may reach. Left out: PNG (hands memcpy a null pointer on a
 * zero-length IDAT; libpng decodes PNG), JPEG (its Huffman table builder writes past its arrays;
 * libjpeg-turbo decodes JPEG), PNM (reads past the end of short files), PSD (converts out-of-range
 * floats to bytes when it takes the white matte out), HDR (loops for ever on a cut-off run-length
 * scanline), TGA (no magic to tell it from arbitrary bytes), PIC. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
