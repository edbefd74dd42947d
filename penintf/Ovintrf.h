/* Ovintrf: access to the USB pen scanner through its bulk data interface and
 * the pen button's HID interface.
 *
 * The library streams the scanner's bulk data into a ring buffer of 180000
 * bytes that the host reads at its own pace, starts streaming while the pen
 * is pressed and stops it when the pen is lifted, and follows plug and unplug.
 *
 * Messages to the host. Five events are delivered as messages (OVI_MSG_*,
 * each with its registered name). They are queued by the library and drained
 * by the host on a thread of its own choosing with OviTakeMessage; no thread
 * of the library ever calls into the host. OviGetMessageFd gives a descriptor
 * that is readable while messages are waiting, for hosts with an event loop.
 *
 * Threads: every function may be called from any thread. OviInit, OviExit and
 * the unloading of the library are serialised with one another.
 */
#ifndef OVINTRF_H
#define OVINTRF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVI_API __attribute__((visibility("default")))

/* Message codes and their registered names. */
#define OVI_MSG_DEVICE_CONNECTED 1u
#define OVI_MSG_DEVICE_DISCONNECTED 2u
#define OVI_MSG_BUFFER_OVERRUN 3u
#define OVI_MSG_PEN_DOWN 4u
#define OVI_MSG_PEN_UP 5u

#define OVI_MSG_NAME_DEVICE_CONNECTED "mymsgWM_OVDEVICE_CONNECTED"
#define OVI_MSG_NAME_DEVICE_DISCONNECTED "mymsgWM_OVDEVICE_DISCONNECTED"
#define OVI_MSG_NAME_BUFFER_OVERRUN "mymsgWM_OVBUFFER_OVERRUN"
#define OVI_MSG_NAME_PEN_DOWN "mymsgWM_OVPEN_DOWN"
#define OVI_MSG_NAME_PEN_UP "mymsgWM_OVPEN_UP"

/* One message as the host receives it. */
typedef struct OviMessage {
    void* window;     /* the host window given to OviInit */
    uint32_t message; /* OVI_MSG_* */
    const char* name; /* its registered name, a static string */
} OviMessage;

/* Sets the library up for the host window `hostWindow` (an opaque, non-null
 * value that every message carries back). 1 on success or when already
 * initialised, 0 for a null window or when the set-up fails. Devices that are
 * absent are opened when they arrive. The message queue starts empty. */
OVI_API int32_t OviInit(void* hostWindow);

/* Stops reading and stops following plug and unplug. Always 1. */
OVI_API int32_t OviExit(void);

/* Copies up to `length` waiting bytes into `buffer`; returns their number
 * (0 when not initialised, for a null buffer or a length <= 0). Re-arms the
 * overrun message. */
OVI_API int32_t OviReadDataChunk(uint8_t* buffer, int32_t length);

/* Empties the ring buffer and re-arms the overrun message; 1, or 0 when not
 * initialised. */
OVI_API int32_t OviFlush(void);

/* 1 when no byte is waiting or the library is not initialised, else 0. */
OVI_API int32_t OviIsEmpty(void);

/* 180000, or 0 when not initialised. */
OVI_API int32_t OviGetBufferSize(void);

/* Bytes waiting, 0 when not initialised. */
OVI_API int32_t OviGetBufferUsed(void);

/* 1 when both the bulk and the HID device are open, else 0. */
OVI_API int32_t OviIsDeviceConected(void);

/* Reads the device's 8-byte identification value into `buffer`, whose length
 * must be exactly 8. 1 on success, else 0. */
OVI_API int32_t OviGetPin(uint8_t* buffer, int32_t length);

/* Takes the oldest waiting message into `message`, waiting up to `timeoutMs`
 * milliseconds for one (0: do not wait). 1 when a message was taken, else 0.
 * Up to 10000 messages wait; further ones are dropped until the host drains
 * the queue. */
OVI_API int32_t OviTakeMessage(OviMessage* message, int32_t timeoutMs);

/* A descriptor that polls readable while a message is waiting; owned by the
 * library, valid until it is unloaded. -1 when none could be made. */
OVI_API int32_t OviGetMessageFd(void);

#ifdef __cplusplus
}
#endif

#endif /* OVINTRF_H */
