#include "TamsoWebP/tamso_webp.h"

#include <stdlib.h>
#include <string.h>

#include <webp/encode.h>

/* The settings are fixed: callers choose the frames and their timing, never the encoding. */
static const float kQuality = 75.0f;
static const int kMethod = 5;
static const uint32_t kLoopCountLimit = 65536;
/* The row stride width * 4 must fit the 32-bit stride libwebp takes. */
static const uint32_t kWidthLimit = UINT32_C(1) << 29;
/* The end of the animation must fit a signed 32-bit millisecond count, as decoders keep it. */
static const uint64_t kTimelineLimit = INT32_MAX;
/* The longest duration one frame can carry (24 bits of milliseconds). */
static const uint64_t kFrameDurationLimit = 0xFFFFFF;
/* The RIFF size field counts the bytes after its own 8 in 32 bits, less the 10 the format keeps. */
static const uint64_t kFileSizeLimit = UINT64_C(0xFFFFFFF6) + 8;

/* RIFF header (12), VP8X chunk (8 + 10), ANIM chunk (8 + 6). */
enum { kHeaderSize = 44 };
/* ANMF chunk header (8) and its frame fields (16); the frame's bitstream chunk follows. */
enum { kFrameHeaderSize = 24 };
/* VP8X flags. */
enum { kAnimationFlag = 0x02, kAlphaFlag = 0x10 };
/* ANMF flags: whether a frame replaces the canvas' pixels or is blended onto them (its
 * transparent pixels leave the canvas as it was); either way, the canvas is kept afterwards. */
enum { kBlending = 0x00, kNoBlending = 0x02 };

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
    tamso_webp_write_fn write;
    void *write_user;
    int width;
    int height;
    uint32_t frame_count;
    uint32_t frame_duration_ms;
    uint32_t loop_count;
} animation_request;

typedef struct {
    int x;
    int y;
    int width;
    int height;
} rectangle;

/*
 * The last encoded frame, held back until the next frame that differs (or the end) fixes how
 * long it is shown: unchanged frames only lengthen it.
 */
typedef struct {
    WebPMemoryWriter encoded; /* a whole WebP file of the frame's rectangle, as libwebp writes it */
    const uint8_t *chunk;     /* its bitstream chunk, header and padding included */
    size_t chunk_size;
    rectangle area;
    uint8_t flags;
    uint64_t duration_ms;
} pending_frame;

/* The file as written so far. */
typedef struct {
    const animation_request *request;
    uint64_t size;
    int has_alpha;
} output_file;

/*
 * Passes `fraction` on, never below one passed on before: libwebp's percentage starts over at 0
 * for every frame, and an encoding may run the hook in more than one pass. The callback is still
 * called each time, so cancelling stays as prompt.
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

static int configure(WebPConfig *config)
{
    if (!WebPConfigPreset(config, WEBP_PRESET_DEFAULT, kQuality)) {
        return 0;
    }
    config->lossless = 1;
    config->quality = kQuality;
    config->method = kMethod;
    return WebPValidateConfig(config);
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

static int append(output_file *file, const uint8_t *bytes, size_t size)
{
    if (size > kFileSizeLimit - file->size) {
        return TAMSO_WEBP_ASSEMBLY_FAILED;
    }
    const animation_request *request = file->request;
    if (request->write(request->write_user, file->size, bytes, size) != 0) {
        return TAMSO_WEBP_WRITE_FAILED;
    }
    file->size += size;
    return TAMSO_WEBP_OK;
}

/* The RIFF header with the file's size so far, the canvas and the animation's parameters. */
static void make_header(const output_file *file, uint8_t header[kHeaderSize])
{
    const animation_request *request = file->request;
    memcpy(header, "RIFF", 4);
    put_le(header + 4, file->size >= 8 ? file->size - 8 : 0, 4);
    memcpy(header + 8, "WEBP", 4);
    memcpy(header + 12, "VP8X", 4);
    put_le(header + 16, 10, 4);
    put_le(header + 20, kAnimationFlag | (file->has_alpha ? kAlphaFlag : 0), 4);
    put_le(header + 24, (uint64_t)request->width - 1, 3);
    put_le(header + 27, (uint64_t)request->height - 1, 3);
    memcpy(header + 30, "ANIM", 4);
    put_le(header + 34, 6, 4);
    put_le(header + 38, 0xFFFFFFFFu, 4); /* background: opaque white */
    put_le(header + 42, request->loop_count, 2);
}

/* Writes the held frame, as several frames when it lasts longer than one frame can. */
static int write_pending(output_file *file, const pending_frame *pending)
{
    for (uint64_t left = pending->duration_ms; left > 0;) {
        const uint64_t shown = left < kFrameDurationLimit ? left : kFrameDurationLimit;
        uint8_t header[kFrameHeaderSize];
        memcpy(header, "ANMF", 4);
        put_le(header + 4, 16 + (uint64_t)pending->chunk_size, 4);
        put_le(header + 8, (uint64_t)pending->area.x / 2, 3);
        put_le(header + 11, (uint64_t)pending->area.y / 2, 3);
        put_le(header + 14, (uint64_t)pending->area.width - 1, 3);
        put_le(header + 17, (uint64_t)pending->area.height - 1, 3);
        put_le(header + 20, shown, 3);
        header[23] = pending->flags;
        int result = append(file, header, sizeof header);
        if (result == TAMSO_WEBP_OK) {
            result = append(file, pending->chunk, pending->chunk_size);
        }
        if (result != TAMSO_WEBP_OK) {
            return result;
        }
        left -= shown;
    }
    return TAMSO_WEBP_OK;
}

/* Finds the lossless bitstream chunk in the file libwebp wrote for one frame. */
static int find_bitstream(pending_frame *pending)
{
    const uint8_t *bytes = pending->encoded.mem;
    const size_t size = pending->encoded.size;
    for (size_t at = 12; at + 8 <= size;) {
        const size_t padded = ((size_t)get_le32(bytes + at + 4) + 1) & ~(size_t)1;
        if (padded > size - at - 8) {
            return 0;
        }
        if (memcmp(bytes + at, "VP8L", 4) == 0) {
            pending->chunk = bytes + at;
            pending->chunk_size = 8 + padded;
            return 1;
        }
        at += 8 + padded;
    }
    return 0;
}

/*
 * Blending pays once most of a frame's rectangle shows what the canvas already does: those pixels
 * turn transparent and cost next to nothing. With fewer, transparent pixels scattered among
 * changed ones cost more than the picture itself; on screen recordings the two break even when
 * about 70 % of the rectangle is unchanged.
 */
static const double kBlendingUnchangedShare = 0.7;

static uint32_t canvas_argb(const uint8_t *canvas_row, int x)
{
    const uint8_t *p = canvas_row + (size_t)x * 4;
    return (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

/*
 * Makes every pixel of the picture that the canvas already shows transparent, for a frame to be
 * blended onto the canvas, when that pays. Returns 0, changing nothing, when it does not, or when
 * the picture is not wholly opaque: blending would mix a changed pixel that is not with the
 * canvas instead of replacing it.
 */
static int make_unchanged_transparent(WebPPicture *picture, const uint8_t *canvas, size_t stride)
{
    uint64_t unchanged = 0;
    for (int y = 0; y < picture->height; ++y) {
        const uint32_t *argb = picture->argb + (size_t)y * (size_t)picture->argb_stride;
        const uint8_t *shown = canvas + (size_t)y * stride;
        for (int x = 0; x < picture->width; ++x) {
            if (argb[x] >> 24 != 0xFF) {
                return 0;
            }
            unchanged += argb[x] == canvas_argb(shown, x);
        }
    }
    if ((double)unchanged < kBlendingUnchangedShare * picture->width * picture->height) {
        return 0;
    }
    for (int y = 0; y < picture->height; ++y) {
        uint32_t *argb = picture->argb + (size_t)y * (size_t)picture->argb_stride;
        const uint8_t *shown = canvas + (size_t)y * stride;
        for (int x = 0; x < picture->width; ++x) {
            if (argb[x] == canvas_argb(shown, x)) {
                argb[x] = 0;
            }
        }
    }
    return 1;
}

/*
 * Encodes the `area` of `pixels` (a whole frame) losslessly into `pending`; with a `canvas`
 * (the picture shown so far), as a frame blended onto it where that pays.
 */
static int encode_area(const animation_request *request, const WebPConfig *config, const uint8_t *pixels,
                       const uint8_t *canvas, rectangle area, progress_context *context, pending_frame *pending,
                       int *has_alpha)
{
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return TAMSO_WEBP_CONFIGURATION_FAILED;
    }
    picture.use_argb = 1;
    picture.width = area.width;
    picture.height = area.height;
    picture.progress_hook = report_progress;
    picture.user_data = context;
    WebPMemoryWriterClear(&pending->encoded);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &pending->encoded;

    const size_t stride = (size_t)request->width * 4;
    const size_t origin = (size_t)area.y * stride + (size_t)area.x * 4;
    int result = TAMSO_WEBP_OK;
    if (!WebPPictureImportRGBA(&picture, pixels + origin, (int)stride)) {
        result = TAMSO_WEBP_FRAME_FAILED;
    } else {
        const int blended = canvas != NULL && make_unchanged_transparent(&picture, canvas + origin, stride);
        pending->flags = blended ? kBlending : kNoBlending;
        *has_alpha |= WebPPictureHasTransparency(&picture);
        if (!WebPEncode(config, &picture) || !find_bitstream(pending)) {
            result = TAMSO_WEBP_FRAME_FAILED;
        }
    }
    WebPPictureFree(&picture);
    pending->area = area;
    return result;
}

static int rows_differ(const uint8_t *a, const uint8_t *b, size_t row_bytes)
{
    return memcmp(a, b, row_bytes) != 0;
}

static int pixels_differ(const uint8_t *a, const uint8_t *b, int x)
{
    return memcmp(a + (size_t)x * 4, b + (size_t)x * 4, 4) != 0;
}

/*
 * The smallest rectangle holding every pixel in which `now` differs from `before`, widened to
 * start at even coordinates (a frame's offset is stored halved). Returns 0 when nothing differs.
 */
static int changed_area(const uint8_t *now, const uint8_t *before, int width, int height, rectangle *area)
{
    const size_t row_bytes = (size_t)width * 4;
    int top = 0;
    while (top < height && !rows_differ(now + top * row_bytes, before + top * row_bytes, row_bytes)) {
        ++top;
    }
    if (top == height) {
        return 0;
    }
    int bottom = height - 1;
    while (!rows_differ(now + bottom * row_bytes, before + bottom * row_bytes, row_bytes)) {
        --bottom;
    }
    int left = width; /* no difference found yet on either side */
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const uint8_t *a = now + y * row_bytes;
        const uint8_t *b = before + y * row_bytes;
        for (int x = 0; x < left; ++x) {
            if (pixels_differ(a, b, x)) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (pixels_differ(a, b, x)) {
                right = x;
                break;
            }
        }
    }
    area->x = left & ~1;
    area->y = top & ~1;
    area->width = right + 1 - area->x;
    area->height = bottom + 1 - area->y;
    return 1;
}

static void copy_area(uint8_t *target, const uint8_t *source, int width, rectangle area)
{
    const size_t row_bytes = (size_t)width * 4;
    for (int y = area.y; y < area.y + area.height; ++y) {
        const size_t at = (size_t)y * row_bytes + (size_t)area.x * 4;
        memcpy(target + at, source + at, (size_t)area.width * 4);
    }
}

/*
 * Asks for every frame, encodes what changed since the frame before and writes each encoded
 * frame once the next change (or the end) fixes its duration. `canvas` keeps the picture shown
 * so far, to find the next change against.
 */
static int write_frames(const animation_request *request, const WebPConfig *config, output_file *file,
                        uint8_t *pixels, uint8_t *canvas, size_t frame_size, pending_frame *pending)
{
    progress_context context = {request->progress, request->user, 0, request->frame_count, 0.0};
    const rectangle whole = {0, 0, request->width, request->height};
    for (uint32_t i = 0; i < request->frame_count; ++i) {
        if (request->progress != NULL && pass_progress(&context, (double)i / request->frame_count) == 0) {
            return TAMSO_WEBP_FRAME_FAILED;
        }
        if (request->frame(request->user, i, pixels, frame_size) != 0) {
            return TAMSO_WEBP_FRAME_FAILED;
        }
        rectangle area = whole;
        if (i > 0 && !changed_area(pixels, canvas, request->width, request->height, &area)) {
            pending->duration_ms += request->frame_duration_ms;
            continue;
        }
        if (i > 0) {
            const int result = write_pending(file, pending);
            if (result != TAMSO_WEBP_OK) {
                return result;
            }
        }
        context.frame_index = i;
        const int result = encode_area(request, config, pixels, i > 0 ? canvas : NULL, area, &context, pending,
                                       &file->has_alpha);
        if (result != TAMSO_WEBP_OK) {
            return result;
        }
        pending->duration_ms = request->frame_duration_ms;
        copy_area(canvas, pixels, request->width, area);
    }
    return write_pending(file, pending);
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

/* Writes the header with placeholder sizes, then the frames, then the header again, complete. */
static int stream(const animation_request *request)
{
    WebPConfig config;
    if (!configure(&config)) {
        return TAMSO_WEBP_CONFIGURATION_FAILED;
    }
    size_t frame_size = 0;
    uint8_t *pixels = allocate_frame(request, &frame_size);
    uint8_t *canvas = pixels != NULL ? malloc(frame_size) : NULL;
    pending_frame pending = {.duration_ms = 0};
    WebPMemoryWriterInit(&pending.encoded);
    output_file file = {request, 0, 0};
    uint8_t header[kHeaderSize];

    int result = TAMSO_WEBP_OUT_OF_MEMORY;
    if (canvas != NULL) {
        make_header(&file, header);
        result = append(&file, header, sizeof header);
    }
    if (result == TAMSO_WEBP_OK) {
        result = write_frames(request, &config, &file, pixels, canvas, frame_size, &pending);
    }
    if (result == TAMSO_WEBP_OK) {
        make_header(&file, header);
        if (request->write(request->write_user, 0, header, sizeof header) != 0) {
            result = TAMSO_WEBP_WRITE_FAILED;
        }
    }
    WebPMemoryWriterClear(&pending.encoded);
    free(canvas);
    free(pixels);
    return result;
}

int tamso_webp_stream_animation(tamso_webp_frame_fn frame, tamso_webp_progress_fn progress, tamso_webp_write_fn write,
                                void *user, uint32_t width, int32_t height, uint32_t frame_count,
                                uint32_t frame_duration_ms, uint32_t loop_count)
{
    if (write == NULL || !arguments_are_valid(frame, width, height, frame_count, frame_duration_ms, loop_count)) {
        return TAMSO_WEBP_INVALID_ARGUMENT;
    }
    const animation_request request = {frame, progress, user, write, user, (int)width, height,
                                       frame_count, frame_duration_ms, loop_count};
    return stream(&request);
}

/* A file gathered in one growing block, which becomes the caller's. */
typedef struct {
    uint8_t *data;
    size_t size;
    size_t capacity;
} memory_file;

static int write_to_memory(void *user, uint64_t offset, const uint8_t *bytes, size_t size)
{
    memory_file *file = (memory_file *)user;
    const uint64_t end = offset + size;
    if (end > file->capacity) {
        const uint64_t doubled = (uint64_t)file->capacity * 2;
        const uint64_t capacity = doubled > end ? doubled : end;
        if (capacity > SIZE_MAX) {
            return 1;
        }
        uint8_t *grown = realloc(file->data, (size_t)capacity);
        if (grown == NULL) {
            return 1;
        }
        file->data = grown;
        file->capacity = (size_t)capacity;
    }
    memcpy(file->data + offset, bytes, size);
    if (end > file->size) {
        file->size = (size_t)end;
    }
    return 0;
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
    memory_file file = {NULL, 0, 0};
    const animation_request request = {frame, progress, user, write_to_memory, &file, (int)width, height,
                                       frame_count, frame_duration_ms, loop_count};
    const int result = stream(&request);
    if (result != TAMSO_WEBP_OK) {
        free(file.data);
        /* Gathering in memory fails only for want of memory. */
        return result == TAMSO_WEBP_WRITE_FAILED ? TAMSO_WEBP_OUT_OF_MEMORY : result;
    }
    /* Give back what the doubling reserved beyond the end; keeping it is harmless if that fails. */
    uint8_t *fitted = realloc(file.data, file.size);
    *out_data = fitted != NULL ? fitted : file.data;
    *out_size = file.size;
    return TAMSO_WEBP_OK;
}

void tamso_webp_free(void *data)
{
    free(data);
}

int tamso_webp_encoder_version(void)
{
    return WebPGetEncoderVersion();
}
