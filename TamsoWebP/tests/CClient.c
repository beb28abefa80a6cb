/* Built as C so that the public header is proven to serve C clients, not only C++. */
#include "TamsoWebP/tamso_webp.h"

#include <string.h>

int tamso_webp_c_client_round_trip(void);

static int grey_frame(void *user, uint32_t frame_index, uint8_t *destination, size_t destination_size)
{
    (void)user;
    memset(destination, (int)(frame_index * 40 + 20), destination_size);
    for (size_t i = 3; i < destination_size; i += 4) {
        destination[i] = 255;
    }
    return 0;
}

int tamso_webp_c_client_round_trip(void)
{
    uint8_t *data = NULL;
    size_t size = 0;
    const int result = tamso_webp_encode_animation(grey_frame, NULL, NULL, 4, 4, 2, 100, 0, &data, &size);
    if (result == TAMSO_WEBP_OK && (data == NULL || size == 0)) {
        return -1;
    }
    tamso_webp_free(data);
    return result;
}
