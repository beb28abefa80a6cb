#include "TamsoWebP/tamso_webp.h"

#include <stdlib.h>
#include <string.h>

#include <webp/encode.h>
#include <webp/mux.h>

/* The settings are fixed: callers choose the frames and their timing, never the encoding. */
static const float kQuality = 75.0f;
static const int kMethod = 5;
static const uint32_t kLoopCountLimit = 65536;
/* The row stride width * 4 must fit the 32-bit stride libwebp takes. */
static const uint32_t kWidthLimit = UINT32_C(1) << 29;
/* libwebp's timestamps are ints: the end of the animation must fit one. */
static const uint64_t kTimelineLimit = INT32_MAX;

/* Lets the picture progress hook turn libwebp's per-frame percentage into a fraction of the animation. */
typedef struct {
    tamso_webp_progress_fn progress;
    void *user;
    uint32_t frame_index;
    uint32_t frame_count;
    double reported; /* the highest fraction passed on so far */
} progress_context;

typedef struct {
    tamso_webp_frame_fn frame;
    tamso_webp_progress_fn progress;
    void *user;
    int width;
    int height;
    uint32_t frame_count;
    uint32_t frame_duration_ms;
} animation_request;

/*
 * Passes `fraction` on, never below one passed on before: libwebp encodes a frame several times
 * (as a key frame and as a sub-frame, in more than one way) and its percentage starts over at 0
 * for every attempt. The callback is still called each time, so cancelling stays as prompt.
 */
static int pass_progress(progress_context *context, double fraction)
{
    if (fraction > context->reported) {
        context->reported = fraction;
    }
    return context->progress(context->user, context->reported) != 0;
}

static int report_progress(int percent, const WebPPicture *picture)
{
    progress_context *context = (progress_context *)picture->user_data;
    if (context == NULL || context->progress == NULL) {
        return 1;
    }
    return pass_progress(context, (percent * 0.95 / 100.0 + context->frame_index) / context->frame_count);
}

static int arguments_are_valid(tamso_webp_frame_fn frame, uint32_t width, int32_t height, uint32_t frame_count,
                               uint32_t frame_duration_ms, uint32_t loop_count)
{
    return frame != NULL && width > 0 && width < kWidthLimit && height > 0 && frame_count > 0
        && frame_duration_ms > 0 && loop_count < kLoopCountLimit
        && (uint64_t)frame_count * frame_duration_ms <= kTimelineLimit;
}

static int configure(WebPAnimEncoderOptions *options, WebPConfig *config, uint32_t loop_count)
{
    if (!WebPAnimEncoderOptionsInit(options)) {
        return 0;
    }
    options->anim_params.loop_count = (int)loop_count;
    options->minimize_size = 1;
    options->allow_mixed = 0;

    if (!WebPConfigPreset(config, WEBP_PRESET_DEFAULT, kQuality)) {
        return 0;
    }
    config->lossless = 1;
    config->quality = kQuality;
    config->method = kMethod;
    return WebPValidateConfig(config);
}

static int add_frame(WebPAnimEncoder *encoder, const WebPConfig *config, const animation_request *request,
                     const uint8_t *pixels, progress_context *context, int timestamp_ms)
{
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return TAMSO_WEBP_CONFIGURATION_FAILED;
    }
    picture.use_argb = 1;
    picture.width = request->width;
    picture.height = request->height;
    picture.progress_hook = report_progress;
    picture.user_data = context;

    int result = TAMSO_WEBP_OK;
    if (!WebPPictureImportRGBA(&picture, pixels, request->width * 4)
        || !WebPAnimEncoderAdd(encoder, &picture, timestamp_ms, config)) {
        result = TAMSO_WEBP_FRAME_FAILED;
    }
    WebPPictureFree(&picture);
    return result;
}

static int add_frames(WebPAnimEncoder *encoder, const WebPConfig *config, const animation_request *request,
                      uint8_t *pixels, size_t frame_size)
{
    progress_context context = {request->progress, request->user, 0, request->frame_count, 0.0};
    for (uint32_t i = 0; i < request->frame_count; ++i) {
        if (request->progress != NULL && pass_progress(&context, (double)i / request->frame_count) == 0) {
            return TAMSO_WEBP_FRAME_FAILED;
        }
        if (request->frame(request->user, i, pixels, frame_size) != 0) {
            return TAMSO_WEBP_FRAME_FAILED;
        }
        context.frame_index = i;
        const int timestamp_ms = (int)((uint64_t)i * request->frame_duration_ms);
        const int result = add_frame(encoder, config, request, pixels, &context, timestamp_ms);
        if (result != TAMSO_WEBP_OK) {
            return result;
        }
    }
    return TAMSO_WEBP_OK;
}

/* The closing empty frame's timestamp is what gives the last frame its duration. */
static int finish(WebPAnimEncoder *encoder, const animation_request *request, WebPData *assembled)
{
    const int end_ms = (int)((uint64_t)request->frame_count * request->frame_duration_ms);
    if (!WebPAnimEncoderAdd(encoder, NULL, end_ms, NULL)) {
        return TAMSO_WEBP_FRAME_FAILED;
    }
    return WebPAnimEncoderAssemble(encoder, assembled) ? TAMSO_WEBP_OK : TAMSO_WEBP_ASSEMBLY_FAILED;
}

static void put_le(uint8_t *at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        at[i] = (uint8_t)(value >> (8 * i));
    }
}

static uint32_t get_le32(const uint8_t *at)
{
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

/* The longest duration one frame can carry (24 bits of milliseconds). */
static const uint64_t kFrameDurationLimit = 0xFFFFFF;

/* Whether the assembled file is a still image rather than an animation: the assembler writes a
 * lone frame that way, without duration or loops, and minimising the size merges identical
 * frames, so an unchanging picture ends up that way too. Sets the still's image chunks (the
 * bitstream and any alpha after the RIFF, VP8X and metadata headers). */
static int is_still(const WebPData *assembled, const uint8_t **image, size_t *image_size)
{
    const uint8_t *bytes = assembled->bytes;
    const size_t size = assembled->size;
    if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WEBP", 4) != 0) {
        return 0;
    }
    size_t at = 12;
    *image = NULL;
    *image_size = 0;
    while (at + 8 <= size) {
        const uint8_t *chunk = bytes + at;
        const size_t padded = ((size_t)get_le32(chunk + 4) + 1) & ~(size_t)1;
        if (padded > size - at - 8) {
            return 0;
        }
        if (memcmp(chunk, "ANIM", 4) == 0 || memcmp(chunk, "ANMF", 4) == 0) {
            return 0;
        }
        const int is_image = memcmp(chunk, "ALPH", 4) == 0 || memcmp(chunk, "VP8 ", 4) == 0
            || memcmp(chunk, "VP8L", 4) == 0;
        if (is_image && *image == NULL) {
            *image = chunk;
        }
        if (is_image) {
            *image_size = (size_t)(chunk + 8 + padded - *image);
        }
        at += 8 + padded;
    }
    return *image != NULL;
}

/* A still rewritten as an animation that shows its picture for the whole timeline, in as many
 * frames as the per-frame duration limit needs, into a block of the caller's own. */
static int write_as_animation(const animation_request *request, uint32_t loop_count, const uint8_t *image,
                              size_t image_size, uint8_t **out_data, size_t *out_size)
{
    const uint64_t total_ms = (uint64_t)request->frame_count * request->frame_duration_ms;
    const uint64_t frames = (total_ms + kFrameDurationLimit - 1) / kFrameDurationLimit;
    const size_t frame_chunk = 8 + 16 + image_size;
    const size_t size = 12 + (8 + 10) + (8 + 6) + (size_t)frames * frame_chunk;
    uint8_t *block = malloc(size);
    if (block == NULL) {
        return TAMSO_WEBP_OUT_OF_MEMORY;
    }
    uint8_t *at = block;
    memcpy(at, "RIFF", 4);
    put_le(at + 4, size - 8, 4);
    memcpy(at + 8, "WEBP", 4);
    at += 12;
    memcpy(at, "VP8X", 4);
    put_le(at + 4, 10, 4);
    put_le(at + 8, 0x02, 4); /* animation; no alpha, every pixel is opaque */
    put_le(at + 12, (uint64_t)request->width - 1, 3);
    put_le(at + 15, (uint64_t)request->height - 1, 3);
    at += 18;
    memcpy(at, "ANIM", 4);
    put_le(at + 4, 6, 4);
    put_le(at + 8, 0xFFFFFFFFu, 4); /* the assembler's own background: opaque white */
    put_le(at + 12, loop_count, 2);
    at += 14;
    for (uint64_t i = 0; i < frames; ++i) {
        const uint64_t shown = i + 1 < frames ? kFrameDurationLimit : total_ms - i * kFrameDurationLimit;
        memcpy(at, "ANMF", 4);
        put_le(at + 4, 16 + image_size, 4);
        put_le(at + 8, 0, 6); /* at the canvas origin */
        put_le(at + 14, (uint64_t)request->width - 1, 3);
        put_le(at + 17, (uint64_t)request->height - 1, 3);
        put_le(at + 20, shown, 3);
        at[23] = 0x02; /* no blending, no disposal */
        memcpy(at + 24, image, image_size);
        at += frame_chunk;
    }
    *out_data = block;
    *out_size = size;
    return TAMSO_WEBP_OK;
}

/* The caller gets its own block so that tamso_webp_free, not libwebp, owns the release. */
static int copy_output(const WebPData *assembled, uint8_t **out_data, size_t *out_size)
{
    uint8_t *block = malloc(assembled->size);
    if (block == NULL) {
        return TAMSO_WEBP_OUT_OF_MEMORY;
    }
    memcpy(block, assembled->bytes, assembled->size);
    *out_data = block;
    *out_size = assembled->size;
    return TAMSO_WEBP_OK;
}

static uint8_t *allocate_frame(const animation_request *request, size_t *frame_size)
{
    const size_t row_bytes = (size_t)request->width * 4;
    if ((size_t)request->height > SIZE_MAX / row_bytes) {
        return NULL;
    }
    *frame_size = row_bytes * (size_t)request->height;
    return malloc(*frame_size);
}

static int encode(const animation_request *request, uint32_t loop_count, WebPAnimEncoder *encoder,
                  const WebPConfig *config, uint8_t **out_data, size_t *out_size)
{
    size_t frame_size = 0;
    uint8_t *pixels = allocate_frame(request, &frame_size);
    if (pixels == NULL) {
        return TAMSO_WEBP_OUT_OF_MEMORY;
    }
    WebPData assembled;
    WebPDataInit(&assembled);

    int result = add_frames(encoder, config, request, pixels, frame_size);
    if (result == TAMSO_WEBP_OK) {
        result = finish(encoder, request, &assembled);
    }
    if (result == TAMSO_WEBP_OK) {
        const uint8_t *image = NULL;
        size_t image_size = 0;
        result = is_still(&assembled, &image, &image_size)
            ? write_as_animation(request, loop_count, image, image_size, out_data, out_size)
            : copy_output(&assembled, out_data, out_size);
    }
    WebPDataClear(&assembled);
    free(pixels);
    return result;
}

int tamso_webp_encode_animation(tamso_webp_frame_fn frame, tamso_webp_progress_fn progress, void *user,
                                uint32_t width, int32_t height, uint32_t frame_count, uint32_t frame_duration_ms,
                                uint32_t loop_count, uint8_t **out_data, size_t *out_size)
{
    if (out_data == NULL || out_size == NULL) {
        return TAMSO_WEBP_INVALID_ARGUMENT;
    }
    *out_data = NULL;
    *out_size = 0;
    if (!arguments_are_valid(frame, width, height, frame_count, frame_duration_ms, loop_count)) {
        return TAMSO_WEBP_INVALID_ARGUMENT;
    }

    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!configure(&options, &config, loop_count)) {
        return TAMSO_WEBP_CONFIGURATION_FAILED;
    }
    WebPAnimEncoder *encoder = WebPAnimEncoderNew((int)width, height, &options);
    if (encoder == NULL) {
        return TAMSO_WEBP_ENCODER_CREATION_FAILED;
    }
    const animation_request request = {frame, progress, user, (int)width, height, frame_count, frame_duration_ms};
    const int result = encode(&request, loop_count, encoder, &config, out_data, out_size);
    WebPAnimEncoderDelete(encoder);
    return result;
}

void tamso_webp_free(void *data)
{
    free(data);
}

int tamso_webp_encoder_version(void)
{
    return WebPGetEncoderVersion();
}
