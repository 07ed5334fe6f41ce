#ifndef LANSCOUT_H
#define LANSCOUT_H
/*
 * LanScout: finds the devices of the local network that answer the RVIP
 * search (UDP port 34569) and returns their network settings.
 *
 * Two functions make the whole interface:
 *
 *   bool LS_Init(void);
 *     Starts the library's worker threads once per process. Returns true
 *     when they run (started now or by an earlier call), false when they
 *     could not be started. Call it before the first search.
 *
 *   unsigned char LS_SearchDevice(char* buffer, int32_t bufferSize,
 *                                 int32_t* outBytes, uint32_t timeoutMs);
 *     Broadcasts one search request and collects the replies for timeoutMs
 *     milliseconds; the call always lasts that long. Each accepted reply
 *     becomes one 400-byte LanScoutSearchDeviceRecord, written to the
 *     buffer in the order the replies were delivered.
 *
 *     Result convention:
 *       0  the search ran to its end. *outBytes holds the number of bytes
 *          of records written: a multiple of 400, possibly 0 when no
 *          device answered.
 *       1  the search could not be made: buffer or outBytes is null
 *          (nothing written), LS_Init was not called or failed, or the
 *          search port is in use (another search of this process or
 *          another program); *outBytes is 0 unless it was null.
 *
 *     Records are never written beyond bufferSize bytes: replies that no
 *     longer fit are dropped and *outBytes stays at the last whole record.
 *     A negative bufferSize counts as 0.
 *
 *     Only the fields listed in the record below are written; every byte
 *     marked "untouched" keeps what the caller's buffer held.
 *
 *     timeoutMs 0xFFFFFFFF (the platform's "wait for ever") would never
 *     return, since nothing ends a search early: it is taken as 0, and the
 *     call returns once the request is sent.
 *
 *     Searches cannot overlap: the port is bound for the duration of one
 *     search, so a second concurrent call returns 1 at once.
 *
 * Both functions have C linkage and the platform's standard calling
 * convention.
 */

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(LANSCOUT_BUILDING)
#define LANSCOUT_EXPORT __attribute__((visibility("default")))
#else
#define LANSCOUT_EXPORT
#endif

#define LANSCOUT_RECORD_BYTES 400
#define LANSCOUT_SEARCH_DONE 0
#define LANSCOUT_SEARCH_FAILED 1

/* One found device, little-endian, 400 bytes. */
#pragma pack(push, 1)
typedef struct LanScoutSearchDeviceRecord
{
    char HostName[64];          /*   0: text and its NUL (at most 63 characters) */
    uint32_t HostIP;            /*  64 */
    uint32_t Submask;           /*  68 */
    uint32_t GateWay;           /*  72 */
    unsigned char untouched1[160]; /* 76 */
    int32_t HttpPort;           /* 236 */
    int32_t TCPPort;            /* 240 */
    int32_t SSLPort;            /* 244 */
    int32_t UDPPort;            /* 248 */
    int32_t TCPMaxConn;         /* 252 */
    unsigned char untouched2[4];   /* 256 */
    int32_t MaxBps;             /* 260 */
    int32_t TransferPlan;       /* 264: 0 AutoAdapt, 1 Quality, 2 Fluency, 3 Transmission */
    uint8_t UseHSDownLoad;      /* 268: 0 or 1 */
    char MAC[35];               /* 269: text and its NUL (at most 34 characters);
                                        bytes after the NUL are untouched */
    unsigned char untouched3[96];  /* 304 */
} LanScoutSearchDeviceRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(LanScoutSearchDeviceRecord) == LANSCOUT_RECORD_BYTES, "search record is 400 bytes");
extern "C" {
#endif

LANSCOUT_EXPORT bool LS_Init(void);
LANSCOUT_EXPORT unsigned char LS_SearchDevice(char* buffer, int32_t bufferSize, int32_t* outBytes, uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* LANSCOUT_H */
