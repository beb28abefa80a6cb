/*
 * dravlib: an animated-GIF encoder and a palette remapper behind a small C interface.
 *
 * The encoder pulls RGBA frames through a callback one at a time and returns the finished GIF
 * in memory, or hands it out piece by piece through a second callback as it is made: every
 * frame quantised on its own for quality (dithered where it helps), pixels that did not visibly
 * change left transparent, each frame cut to its changed rectangle, delays as the callback gives
 * them, looping forever. The remapper builds one palette from colour samples and maps BGRA
 * frames onto it.
 *
 * Every function that can fail returns a status, 0 for success. Objects handed out are released
 * only by their own free function. The library keeps no state between calls; one remapper may
 * be used from several threads, one call at a time being served.
 */
#ifndef DRAVLIB_H
#define DRAVLIB_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define DRAVLIB_API __attribute__((visibility("default")))
#else
#define DRAVLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. */
enum {
    DRAVLIB_OK = 0,
    DRAVLIB_STOPPED = 1,              /* the frame callback asked to stop */
    DRAVLIB_INVALID_ARGUMENT = 2,
    DRAVLIB_OUT_OF_MEMORY = 3,
    DRAVLIB_QUANTIZATION_FAILED = 4,
    DRAVLIB_WRITE_FAILED = 5
};

typedef struct dravlib_animation dravlib_animation;
typedef struct dravlib_remapper dravlib_remapper;

/*
 * Writes the version of the libwebp the library is linked with ("1.2.4") into `buffer`,
 * NUL-terminated and cut to `capacity` bytes. Returns the length of the full text.
 */
DRAVLIB_API int dravlib_libwebp_version(char *buffer, size_t capacity);

/*
 * Fills `rgba` with frame `index`: tightly packed R, G, B, A bytes, top row first, exactly
 * `length` (width * height * 4) bytes; stores the frame's delay in hundredths of a second
 * through `delay`. Returns 0 to go on, 1 to stop the encoding.
 */
typedef int (*dravlib_read_frame)(void *context, size_t index, uint8_t *rgba, size_t length, uint16_t *delay);

/*
 * Encodes `frame_count` frames of `width` x `height` pixels (each 1 ... 65535) read in order
 * through `read_frame`, which is called on the caller's thread with `context`. `reserved` must
 * be null. On DRAVLIB_OK *animation holds the GIF, to be released with dravlib_animation_free;
 * on any other status it is null and everything the call made has been released. A callback
 * that stops the encoding makes it return DRAVLIB_STOPPED.
 */
DRAVLIB_API int dravlib_encode_gif_animation(uint32_t width, uint32_t height, size_t frame_count,
                                             const void *reserved, dravlib_read_frame read_frame, void *context,
                                             dravlib_animation **animation);

/*
 * Takes the next `length` bytes of the GIF, valid only during the call. Returns 0 to go on;
 * anything else ends the encoding.
 */
typedef int (*dravlib_write_bytes)(void *context, const uint8_t *bytes, size_t length);

/*
 * Encodes like dravlib_encode_gif_animation, but hands the GIF out in order through `write`,
 * called on the caller's thread with `write_context`, instead of keeping it: memory stays that
 * of a few frames however many there are. Returns DRAVLIB_WRITE_FAILED when `write` refuses
 * bytes, and on any status but DRAVLIB_OK what was written is not a whole GIF. Arguments are
 * checked as for dravlib_encode_gif_animation, `write` being required too; a refused call
 * reads and writes nothing.
 */
DRAVLIB_API int dravlib_stream_gif_animation(uint32_t width, uint32_t height, size_t frame_count,
                                             const void *reserved, dravlib_read_frame read_frame, void *context,
                                             dravlib_write_bytes write, void *write_context);

/* The GIF's bytes, owned by the animation; stores their count in *length. */
DRAVLIB_API const uint8_t *dravlib_animation_bytes(const dravlib_animation *animation, size_t *length);

/* Releases an animation; null is accepted. */
DRAVLIB_API void dravlib_animation_free(dravlib_animation *animation);

/*
 * Builds a palette of at most `max_colors` (2 ... 256) entries for `count` (at least 1) colour
 * samples 0x00RRGGBB, in any order and with repeats. On DRAVLIB_OK *remapper holds it, to be
 * released with dravlib_remapper_free; otherwise *remapper is null.
 */
DRAVLIB_API int dravlib_remapper_new(const uint32_t *samples, size_t count, uint32_t max_colors,
                                     dravlib_remapper **remapper);

/*
 * The palette: stores in *palette the address of consecutive red, green, blue byte triples,
 * owned by the remapper, and returns their count (at least 1 for a remapper that exists; 0 and
 * null for a null remapper).
 */
DRAVLIB_API size_t dravlib_remapper_palette(const dravlib_remapper *remapper, const uint8_t **palette);

/*
 * Maps a frame of B, G, R, A pixels (alpha ignored; rows `bytes_per_row` apart, `length` =
 * height * bytes_per_row bytes) to palette indices, each pixel's at indices[y * width + x]
 * (width * height bytes). `flags` must be 0. Any other status leaves `indices` unspecified.
 */
DRAVLIB_API int dravlib_remapper_index_frame(dravlib_remapper *remapper, const uint8_t *bgra, size_t length,
                                             uint32_t width, uint32_t height, uint32_t bytes_per_row,
                                             uint32_t flags, uint8_t *indices);

/* Releases a remapper; null is accepted. */
DRAVLIB_API void dravlib_remapper_free(dravlib_remapper *remapper);

#ifdef __cplusplus
}
#endif

#endif
