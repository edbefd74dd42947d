/* SiUSBXp: the pen's USB-to-serial bridge as the scan manager reads it.
 *
 * Devices are counted, opened by their index in the latest count, identified
 * by their vendor and product id strings, set up (baud rate, line control,
 * flow control, buffer flush) and read without waiting.
 *
 * Two backends lie beneath, chosen when devices are counted:
 *   - When the environment variable PENLYN_VIRTUAL_PEN names a folder, the
 *     virtual pen of that folder: one device while the file "plugged" exists
 *     there, vendor "1BCC", the product named in the file "product" (default
 *     "0014"); every "*.swipe" file, in name order, is one swipe, read in
 *     chunks of at most 640 bytes, followed by an empty read, after which the
 *     file is renamed "*.swipe.done".
 *   - Otherwise the ttys of the kernel's cp210x driver whose USB device has
 *     vendor 1BCC and product 0012 or 0014, in the order of their tty numbers.
 * When the variable changes between two counts, the devices opened before
 * are closed and their handles become invalid.
 *
 * Every function returns an SI_STATUS. Functions may be called from any
 * thread; calls are serialised inside. The functions live in libSiUSBXp.so
 * in the program folder.
 */
#ifndef SIUSBXP_H
#define SIUSBXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SI_API __attribute__((visibility("default")))

typedef int32_t SI_STATUS;

/* An open device. Never dereferenced by the caller; NULL is never a valid
 * handle, and the handle of a closed device stays invalid. */
typedef struct SI_Device* SI_HANDLE;

/* Statuses. */
#define SI_SUCCESS 0
#define SI_INVALID_HANDLE 1          /* not an open device */
#define SI_READ_ERROR 2              /* the read failed, the device is still there */
#define SI_RX_QUEUE_NOT_READY 3      /* reserved: never returned by these backends */
#define SI_INVALID_PARAMETER 6       /* a null pointer, an unknown option or code,
                                        a device index beyond the latest count */
#define SI_INVALID_REQUEST_LENGTH 7  /* a read of 0 or more than SI_MAX_READ_SIZE bytes */
#define SI_DEVICE_IO_FAILED 8        /* the device could not be opened or set up,
                                        or it is gone */

/* The environment variable that selects the virtual pen. */
#define SI_VIRTUAL_PEN_ENV "PENLYN_VIRTUAL_PEN"

/* SI_GetProductString options. */
#define SI_RETURN_VID 3 /* vendor id, four hex digits ("1BCC" or "1bcc") */
#define SI_RETURN_PID 4 /* product id, four hex digits ("0012", "0014") */

/* Size of the buffer SI_GetProductString writes, terminating zero included. */
#define SI_MAX_DEVICE_STRLENGTH 256

/* The largest request of one SI_Read. */
#define SI_MAX_READ_SIZE 65536u

/* Line control word: data bits in bits 8..15, parity in bits 4..7, stop bits
 * in bits 0..3. 0x0800 is 8 data bits, no parity, 1 stop bit. */
#define SI_STOP_BITS_1 0x0000
#define SI_STOP_BITS_1_5 0x0001 /* only with 5 data bits */
#define SI_STOP_BITS_2 0x0002
#define SI_PARITY_NONE 0x0000
#define SI_PARITY_ODD 0x0010
#define SI_PARITY_EVEN 0x0020
#define SI_PARITY_MARK 0x0030
#define SI_PARITY_SPACE 0x0040
#define SI_DATA_BITS_5 0x0500
#define SI_DATA_BITS_6 0x0600
#define SI_DATA_BITS_7 0x0700
#define SI_DATA_BITS_8 0x0800

/* SI_SetFlowControl codes. Input lines (CTS, DSR, DCD): */
#define SI_PIN_INPUT 0     /* a status input only */
#define SI_PIN_HANDSHAKE 1 /* hardware handshake: CTS only */
/* Output lines (RTS, DTR): */
#define SI_PIN_INACTIVE 0          /* held low */
#define SI_PIN_ACTIVE 1            /* held high */
#define SI_PIN_HANDSHAKE_OUTPUT 2  /* driven by the hardware handshake: RTS only */

/* Counts the devices present now; the indexes of SI_Open and
 * SI_GetProductString refer to this count. SI_INVALID_PARAMETER for a null
 * pointer. */
SI_API SI_STATUS SI_GetNumDevices(uint32_t* numDevices);

/* Writes the id string `options` (SI_RETURN_VID or SI_RETURN_PID) of device
 * `deviceNum` into `deviceString`, which holds SI_MAX_DEVICE_STRLENGTH
 * characters, zero-terminated. */
SI_API SI_STATUS SI_GetProductString(uint32_t deviceNum, char* deviceString, uint32_t options);

/* Opens device `deviceNum` of the latest count without waiting for anything
 * on the line; raw 8N1 at the device's current speed, no flow control.
 * SI_INVALID_PARAMETER for an index beyond the count or a null pointer,
 * SI_DEVICE_IO_FAILED when the device cannot be opened. */
SI_API SI_STATUS SI_Open(uint32_t deviceNum, SI_HANDLE* handle);

/* Closes the device; the handle becomes invalid. Succeeds also when the
 * device is gone. */
SI_API SI_STATUS SI_Close(SI_HANDLE handle);

/* Timeouts in milliseconds for every device. A read with read timeout 0
 * returns at once with what is waiting; with a longer timeout it waits up to
 * that long for the first byte (the virtual pen always answers at once). The
 * write timeout is kept, nothing writes. */
SI_API SI_STATUS SI_SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout);
SI_API SI_STATUS SI_GetTimeouts(uint32_t* readTimeout, uint32_t* writeTimeout);

/* Line speed in bits per second: one of the standard rates from 300 to
 * 4000000 (500000 included); any other is SI_INVALID_PARAMETER. */
SI_API SI_STATUS SI_SetBaudRate(SI_HANDLE handle, uint32_t baudRate);

/* A line control word as above; an unknown code is SI_INVALID_PARAMETER. */
SI_API SI_STATUS SI_SetLineControl(SI_HANDLE handle, uint16_t lineControl);

/* Flow control: CTS SI_PIN_INPUT or SI_PIN_HANDSHAKE; RTS SI_PIN_INACTIVE,
 * SI_PIN_ACTIVE or SI_PIN_HANDSHAKE_OUTPUT; DTR SI_PIN_INACTIVE or
 * SI_PIN_ACTIVE; DSR and DCD SI_PIN_INPUT; xonXoff non-zero for software flow
 * control. Anything else is SI_INVALID_PARAMETER. */
SI_API SI_STATUS SI_SetFlowControl(SI_HANDLE handle, uint8_t ctsMaskCode, uint8_t rtsMaskCode,
                                   uint8_t dtrMaskCode, uint8_t dsrMaskCode, uint8_t dcdMaskCode,
                                   int32_t xonXoff);

/* Discards what waits to be sent (flushTransmit non-zero) and what was
 * received and not read (flushReceive non-zero). */
SI_API SI_STATUS SI_FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive);

/* Reads up to `bytesToRead` bytes into `buffer`; `*bytesReturned` says how
 * many arrived (0 on every failure). Nothing waiting is SI_SUCCESS with 0
 * bytes. `overlapped` must be NULL (SI_INVALID_PARAMETER otherwise).
 * SI_DEVICE_IO_FAILED once the device is gone, SI_READ_ERROR for another
 * failure of the read. */
SI_API SI_STATUS SI_Read(SI_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned,
                         void* overlapped);

/* A descriptor that becomes readable (poll POLLIN) when something may have
 * arrived for the device since the last SI_Read: the tty itself, or for
 * the virtual pen a watch on its folder, which SI_Read empties. For a
 * caller that would rather wait than read again and again; a read is still
 * what tells whether data came. The descriptor stays the library's and is
 * valid until the device is closed. SI_INVALID_PARAMETER for a null
 * pointer, SI_DEVICE_IO_FAILED when the device offers none. */
SI_API SI_STATUS SI_GetWaitDescriptor(SI_HANDLE handle, int* descriptor);

#ifdef __cplusplus
}
#endif

#endif /* SIUSBXP_H */
