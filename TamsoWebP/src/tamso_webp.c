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

static int report_progress(int percent, const WebPPicture *picture)
{
    const progress_context *context = (const progress_context *)picture->user_data;
    if (context == NULL || context->progress == NULL) {
        return 1;
    }
    const double fraction = (percent * 0.95 / 100.0 + context->frame_index) / context->frame_count;
    return context->progress(context->user, fraction) != 0;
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
    progress_context context = {request->progress, request->user, 0, request->frame_count};
    for (uint32_t i = 0; i < request->frame_count; ++i) {
        if (request->progress != NULL && request->progress(request->user, (double)i / request->frame_count) == 0) {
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

static int encode(const animation_request *request, WebPAnimEncoder *encoder, const WebPConfig *config,
                  uint8_t **out_data, size_t *out_size)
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
        result = copy_output(&assembled, out_data, out_size);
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
    const int result = encode(&request, encoder, &config, out_data, out_size);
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
