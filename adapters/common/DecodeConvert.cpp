/*
 * Stores a device stream in a file, either byte for byte (CFileNoConvert) or as an AVI through
 * player::DataRecorder (CAVIConver). Both accept ready frames through WriteFrame or raw bytes
 * through InputData; the AVI variant sends raw bytes through a Reedlib parser and passes each
 * resulting frame to its own WriteFrame. Open requires state 0 and sets 1, and Close sets 2, after
 * which the object cannot be opened again.
 */
#include "adapters/common/DecodeConvert.h"

#include "adapters/common/Reedlib.h"
#include "standins/player/StreamFrameHeader.h"
#include "standins/player/DataRecorder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Result of a failed write: -2 for a full disk, -1 for any other error.
int32_t writeFailure(int err)
{
    return err == ENOSPC ? CDecodeConvert::DISK_FULL : CDecodeConvert::NOT_OPEN;
}

// Compares the bare codec value, so callers have to mask off the higher bits first.
bool isG711(int codec)
{
    return codec == streamframe::AUDIO_CODEC_G711A || codec == streamframe::AUDIO_CODEC_G711U;
}

} // namespace

// ---- CFileNoConvert -----------------------------------------------------------------

CFileNoConvert::~CFileNoConvert()
{
    // The result of this Close is lost; call Close() directly to learn whether closing the file
    // failed.
    Close();
}

int32_t CFileNoConvert::Open(const char* path, bool)
{
    // A failed Open leaves the state at 0, so another path can be tried on the same object.
    if (m_state != 0 || !path || !*path)
        return NOT_OPEN;
    if (!m_file.Open(path))
        return NOT_OPEN;
    m_state = 1;
    return OK;
}

int32_t CFileNoConvert::Close()
{
    const int32_t result = m_file.Close();
    m_state = 2;
    return result;
}

int32_t CFileNoConvert::WriteFrame(const char* header, int32_t headerLength, int32_t, int32_t, int32_t,
                                   const ReedFrameInfo* frame)
{
    // Frames that arrive after Close are dropped and answered with OK, so a late one does not look
    // like a write error.
    if (m_state == 2)
        return OK;
    if (m_state != 1 || !m_file.IsOpen())
        return NOT_OPEN;
    // Negative lengths have to be refused before the casts below: as a 64-bit size_t, -1 would
    // become 18446744073709551615.
    if (!header || headerLength < 0 || !frame || frame->payloadLength < 0
        || (frame->payloadLength > 0 && !frame->payload))
        return NOT_OPEN;
    return m_file.Write(header, size_t(headerLength), frame->payload, size_t(frame->payloadLength));
}

int32_t CFileNoConvert::InputData(const char* data, int32_t length, int32_t* written)
{
    if (written)
        *written = 0;
    if (m_state == 2)
        return OK;
    if (m_state != 1 || !m_file.IsOpen())
        return NOT_OPEN;
    // Tested before the pointer, so a null pointer with length 0 counts as success.
    if (length <= 0)
        return OK;
    if (!data)
        return NOT_OPEN;
    const int32_t r = m_file.Write(data, size_t(length));
    if (r == OK && written)
        *written = length;
    return r;
}

// ---- CAVIConver -----------------------------------------------------------------------

CAVIConver::CAVIConver(CReedlib* lib)
    : m_lib(lib ? lib : &CReedlib::Process())
{
    // Loading can fail without notice here; Open checks the outcome through IsLoaded().
    m_lib->Load();
}

CAVIConver::~CAVIConver()
{
    Close();
}

int32_t CAVIConver::Open(const char* path, bool parse)
{
    if (!m_lib->IsLoaded())
        return DISK_FULL;  // the parser library is missing
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != 0 || !path || !*path)
        return NOT_OPEN;
    const QString file = QString::fromUtf8(path);
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return int32_t(uint16_t(ENOENT));
    // Kept local until each later step has succeeded, so a failed Open leaves m_recorder and the
    // state untouched.
    auto rec = std::make_unique<player::DataRecorder>();
    player::DataRecorder::AviLayout layout;
    // The four characters packed lowest byte first give 0x34363268, which a little-endian machine
    // stores as "h264".
    layout.videoTag = uint32_t('h') | uint32_t('2') << 8 | uint32_t('6') << 16 | uint32_t('4') << 24;
    layout.pictureBuffer = true;
    rec->setAviLayout(layout);
    if (!rec->open(path, 1, 8000)) {
        const int err = rec->failureErrno();
        // Open failures come back as positive errno values, apart from the negative class codes.
        // EIO replaces a missing errno, so the failure is not reported as 0.
        return int32_t(uint16_t(err ? err : EIO));
    }
    // Without a parser, InputData refuses all data and only WriteFrame can fill the file.
    if (parse) {
        m_parser = m_lib->Create(0, 0);
        if (!m_parser) {
            rec->close();
            return NO_PARSER;
        }
    }
    m_recorder = std::move(rec);
    m_videoFrames = m_audioChunks = 0;
    m_keySeen = false;
    m_heldFrames = false;
    m_failure = 0;
    m_state = 1;
    return OK;
}

int32_t CAVIConver::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recorder) {
        // An index that does not reach the drive leaves a file no player reads.
        if (!m_recorder->close() && m_failure == 0) {
            // The condition calls close() first, so the recorder is closed even after a failed
            // write, while the earlier failure code is kept.
            const int err = m_recorder->failureErrno();
            m_failure = writeFailure(err ? err : EIO);
        }
        m_recorder.reset();
    }
    if (m_parser) {
        m_lib->Destroy(m_parser);
        m_parser = nullptr;
    }
    m_videoFrames = m_audioChunks = 0;
    m_state = 2;
    return m_failure;
}

int32_t CAVIConver::WriteFrame(const char*, int32_t, int32_t width, int32_t height, int32_t frameRate,
                               const ReedFrameInfo* frame)
{
    if (m_state == 2)
        return OK;
    if (m_state != 1 || !m_recorder || !frame)
        return NOT_OPEN;
    // A write failure is permanent: each later frame gets the same code, and Close returns it too.
    if (m_failure)
        return m_failure;
    if (frame->payloadLength <= 0 || !frame->payload)
        return OK;
    const uint8_t* payload = frame->payload;
    const size_t length = size_t(frame->payloadLength);
    int rc;
    if (frame->kind == REED_KIND_VIDEO) {
        const bool key = frame->videoKind == REED_VIDEO_KEY;
        // Pictures before the first key frame cannot be decoded, so they are refused. The flag is
        // set only once a key frame has really been written.
        if (!m_keySeen && !key)
            return NOT_OPEN;
        rc = m_recorder->video(nullptr, 0, payload, length, key, width, height, frameRate,
                               frame->packedTime);
        if (rc == player::DataRecorder::WRITTEN) {
            m_keySeen = true;
            m_heldFrames = true;
            ++m_videoFrames;
        }
    } else if (frame->kind == REED_KIND_AUDIO) {
        if (!m_keySeen)
            return NOT_OPEN;
        // Only G.711 (A-law, mu-law by the codec byte) becomes 16-bit PCM;
        // other sound is skipped.
        if (!isG711(frame->audioCodec & 0xFF))
            return OK;
        rc = m_recorder->audio(nullptr, 0, frame->audioCodec & 0xFF, payload, length);
        if (rc == player::DataRecorder::WRITTEN)
            ++m_audioChunks;
    } else {
        return OK;
    }
    if (rc == player::DataRecorder::WRITE_FAILED) {
        m_failure = writeFailure(m_recorder->failureErrno());
        return m_failure;
    }
    // Other recorder results count as OK, even if nothing was written.
    return rc == player::DataRecorder::NOT_OPEN ? NOT_OPEN : OK;
}

int32_t CAVIConver::InputData(const char* data, int32_t length, int32_t* written)
{
    if (written)
        *written = 0;
    if (m_state == 2)
        return OK;
    if (m_state != 1 || !m_parser)
        return NOT_OPEN;
    if (m_lib->InputData(m_parser, reinterpret_cast<const uint8_t*>(data), length) != 0)
        return NOT_OPEN;
    int32_t result = OK;
    // Takes out all frames the parser has ready. The result is that of the last one: a refused
    // non-key frame followed by a written key frame gives OK. A write failure survives, because
    // WriteFrame repeats it.
    while (const ReedFrameInfo* f = m_lib->GetNextFrame(m_parser))
        result = WriteFrame(nullptr, 0, f->width, f->height, f->frameRate, f);
    // Reports the input accepted, not the bytes added to the AVI.
    if (result == OK && written)
        *written = length;
    return result;
}
