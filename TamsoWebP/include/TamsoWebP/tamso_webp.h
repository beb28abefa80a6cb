/*
 * TamsoWebP: turns RGBA frames pulled through a callback into a lossless animated WebP file,
 * either held in memory or handed to a write callback piece by piece as it is made. Everything
 * runs synchronously on the caller's thread, callbacks included, and the library keeps no state
 * between calls.
 */
#ifndef TAMSO_WEBP_H
#define TAMSO_WEBP_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TAMSO_WEBP_API __attribute__((visibility("default")))
#else
#define TAMSO_WEBP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
    TAMSO_WEBP_OK = 0,
    TAMSO_WEBP_INVALID_ARGUMENT = 1,
    TAMSO_WEBP_CONFIGURATION_FAILED = 2,    /* encoder configuration, picture */
    TAMSO_WEBP_ENCODER_CREATION_FAILED = 3, /* no longer returned; the value stays reserved */
    TAMSO_WEBP_FRAME_FAILED = 4,            /* a callback aborted, or a frame could not be encoded */
    TAMSO_WEBP_ASSEMBLY_FAILED = 5,         /* the animation outgrew what a WebP file can hold (4 GiB) */
    TAMSO_WEBP_OUT_OF_MEMORY = 6,
    TAMSO_WEBP_WRITE_FAILED = 7             /* the write callback failed (streaming only) */
};

/*
 * Writes frame `frame_index` into `destination`: tightly packed RGBA, 8 bits per component,
 * width * 4 bytes per row, top row first, exactly `destination_size` bytes.
 * Returns 0 on success; anything else aborts the encoding.
 */
typedef int (*tamso_webp_frame_fn)(void *user, uint32_t frame_index, uint8_t *destination,
                                   size_t destination_size);

/* Receives the fraction done, 0 <= fraction < 1. Returns non-zero to continue, 0 to cancel. */
typedef int (*tamso_webp_progress_fn)(void *user, double fraction);

/*
 * Stores `size` bytes of the file at byte `offset`. The file is handed over front to back, each
 * piece right after the one before, except that once the animation is complete its header
 * (the first 44 bytes, whose length fields only then are known) is written again at offset 0.
 * Returns 0 on success; anything else aborts the encoding.
 */
typedef int (*tamso_webp_write_fn)(void *user, uint64_t offset, const uint8_t *bytes, size_t size);

/*
 * Encodes `frame_count` frames of `frame_duration_ms` each as a lossless animated WebP that
 * loops `loop_count` times (0 = forever, at most 65,535). `progress` may be null; `user` is
 * handed unchanged to both callbacks. Width must be 1 ... 536,870,911, height at least 1, and
 * frame_count * frame_duration_ms at most 2,147,483,647. Consecutive identical frames are written
 * as one that lasts as long as they do, and a frame longer than a WebP frame can last
 * (16,777,215 ms) as several.
 *
 * On success returns TAMSO_WEBP_OK and stores a block of *out_size bytes in *out_data, to be
 * released with tamso_webp_free. On failure returns a non-zero result code and leaves
 * *out_data null and *out_size 0 (nothing is written when either pointer is itself null).
 */
TAMSO_WEBP_API int tamso_webp_encode_animation(tamso_webp_frame_fn frame, tamso_webp_progress_fn progress,
                                               void *user, uint32_t width, int32_t height,
                                               uint32_t frame_count, uint32_t frame_duration_ms,
                                               uint32_t loop_count, uint8_t **out_data, size_t *out_size);

/*
 * The same animation as tamso_webp_encode_animation, handed to `write` as it is made instead of
 * being gathered in memory: what the library holds at once is bounded by a few frames, however
 * long the animation. `write` is required; `user` is handed unchanged to all three callbacks.
 * Returns TAMSO_WEBP_OK once the whole file, header included, went through `write`; on failure
 * a non-zero result code, and what was written is not a valid file.
 */
TAMSO_WEBP_API int tamso_webp_stream_animation(tamso_webp_frame_fn frame, tamso_webp_progress_fn progress,
                                               tamso_webp_write_fn write, void *user, uint32_t width,
                                               int32_t height, uint32_t frame_count, uint32_t frame_duration_ms,
                                               uint32_t loop_count);

/* Releases a block returned by tamso_webp_encode_animation; null is accepted. */
TAMSO_WEBP_API void tamso_webp_free(void *data);

/* libwebp's encoder version as (major << 16) | (minor << 8) | revision. */
TAMSO_WEBP_API int tamso_webp_encoder_version(void);

#ifdef __cplusplus
}
#endif

#endif
