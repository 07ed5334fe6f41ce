/*
 * Writes received video and sound frames either as a framed stream or into an AVI file. open()
 * resets the state, and the first key frame lets data in; for AVI it also builds the muxer, so
 * m_avi and m_packet exist only from then on. Each write flushes its bytes at once and renews
 * m_dataTime. Write errors go through fail(), which sets m_failed before close() runs, because
 * close() decides by that flag how to end the file.
 */
#include "standins/player/DataRecorder.h"

#include "standins/player/AudioCodec.h"
#include "standins/player/StreamFrameHeader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace player {

using namespace streamframe;

DataRecorder::~DataRecorder()
{
    close();
}

bool DataRecorder::open(const std::string& path, int type, int sampleRate)
{
    // The old recording ends before any member is reset: close() may still need its m_path,
    // m_width and m_height to patch a finished AVI file.
    close();
    // The rate becomes the denominator of the sound stream's time base in startAvi(), so zero must
    // not get through.
    if (sampleRate <= 0 || sampleRate > 192000)
        return false;
    m_sampleRate = sampleRate;
    m_path = path;
    m_type = type == 1 ? 1 : 0;
    m_failed = false;
    m_errno = 0;
    m_width = m_height = 0;
    m_keySeen = false;
    m_videoCount = 0;
    m_audioSamples = 0;
    m_rawBytes = 0;
    m_dataTime = std::chrono::steady_clock::now();
    if (m_type == 0) {
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file) {
            m_errno = errno;
            return false;
        }
    } else {
        // The AVI header needs the picture size: the file is created now and
        // the streams are set up at the first key frame.
        std::FILE* probe = std::fopen(path.c_str(), "wb");
        if (!probe) {
            m_errno = errno;
            return false;
        }
        std::fclose(probe);
    }
    m_open = true;
    return true;
}

// Can be called again at no cost: each handle is set to null once released. m_failed is left as it
// is, so after a failure every further call returns false until stop() or open() clears it.
bool DataRecorder::close()
{
    bool whole = !m_failed;
    if (m_file) {
        if (std::fclose(m_file) != 0) {
            whole = false;
            if (!m_errno)
                m_errno = errno;
        }
        m_file = nullptr;
        if (m_failed) {
            // A frame cut short by the full drive would make every later
            // reader stumble: the file ends with its last whole frame.
            std::error_code ec;
            // The cut comes after fclose, so no buffered bytes can land behind it. With 5000 bytes
            // of whole frames and 300 of a broken one, the file shrinks to 5000. The error_code
            // overloads report instead of throwing, which matters because the destructor also
            // calls close().
            if (std::filesystem::is_regular_file(m_path, ec))
                std::filesystem::resize_file(m_path, uintmax_t(m_rawBytes), ec);
        }
    }
    if (m_avi) {
        bool complete = false;
        int rc = 0;
        // m_failed also covers a startAvi() that stopped early: a trailer may only follow a header
        // that was written.
        if (!m_failed && m_avi->pb) {
            rc = av_write_trailer(m_avi);
            complete = rc >= 0;
        }
        if (m_avi->pb) {
            // Closing writes out what is still buffered, so a failure here spoils the file even
            // after a good trailer.
            const int closed = avio_closep(&m_avi->pb);
            if (closed < 0) {
                complete = false;
                if (rc >= 0)
                    rc = closed;
            }
        }
        avformat_free_context(m_avi);
        m_avi = nullptr;
        // The patch reopens the file by name, so it waits until the muxer has written its last
        // header values and the handle is closed.
        if (complete && m_layout.pictureBuffer)
            patchSuggestedBuffer();
        if (!complete) {
            // The index or the last bytes did not reach the drive.
            whole = false;
            if (rc < 0 && !m_errno)
                m_errno = AVUNERROR(rc);
        }
    }
    av_packet_free(&m_packet);
    m_open = false;
    return whole;
}

void DataRecorder::stop()
{
    // close() may store an error of its own, so the reset has to follow it.
    close();
    m_failed = false;
    m_errno = 0;
}

int64_t DataRecorder::msSinceData() const
{
    if (!m_open && !m_failed)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_dataTime)
        .count();
}

int DataRecorder::writeRaw(const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t length)
{
    // The flush belongs to the test: fwrite can succeed into the buffer while a full drive shows
    // only when that is emptied. errno is saved before fail(), whose file calls could overwrite
    // it.
    if (std::fwrite(header, 1, headerSize, m_file) != headerSize
        || (length > 0 && std::fwrite(payload, 1, length, m_file) != length) || std::fflush(m_file) != 0) {
        m_errno = errno;
        fail(0);
        return WRITE_FAILED;
    }
    // Grows only once a whole frame is out, so after a failure it is the length to cut back to.
    m_rawBytes += int64_t(headerSize + length);
    m_dataTime = std::chrono::steady_clock::now();
    return WRITTEN;
}

int DataRecorder::writeAvi(AVPacket* packet)
{
    int rc = av_write_frame(m_avi, packet);
    // The payload belongs to the caller or to m_samples, so the packet lets go of the pointer
    // before anything can free or reuse the packet.
    packet->data = nullptr;
    packet->size = 0;
    if (rc >= 0) {
        avio_flush(m_avi->pb);
        // A write error can stay in the I/O context while av_write_frame reports success, so it is
        // read after the flush.
        rc = m_avi->pb->error;
    }
    if (rc < 0) {
        fail(rc);
        return WRITE_FAILED;
    }
    m_dataTime = std::chrono::steady_clock::now();
    return WRITTEN;
}

void DataRecorder::fail(int averror)
{
    // Must be set before close(), which would otherwise write a trailer or keep the broken frame.
    m_failed = true;
    if (averror < 0 && !m_errno)
        m_errno = AVUNERROR(averror);
    close();
}

// The muxer sizes the video stream's suggested buffer from its largest frame;
// with pictureBuffer the header says width x height x 3 instead, a size every
// frame of the picture fits. The field sits 36 bytes into the "strh" chunk of
// the "vids" stream, within the file's first kilobytes.
void DataRecorder::patchSuggestedBuffer()
{
    std::FILE* f = std::fopen(m_path.c_str(), "r+b");
    if (!f)
        return;
    uint8_t head[16384];
    const size_t n = std::fread(head, 1, sizeof head, f);
    for (size_t i = 0; i + 8 + 40 <= n; ++i) {
        if (std::memcmp(head + i, "strh", 4) != 0 || std::memcmp(head + i + 8, "vids", 4) != 0)
            continue;
        // For 1920 x 1080 this is 6220800, or 0x5EEC00, stored low byte first as 00 EC 5E 00. The
        // product is formed in 64 bits and capped at the 32-bit maximum.
        const uint64_t size = uint64_t(m_width) * uint64_t(m_height) * 3u;
        const uint32_t v = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
        const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        // C requires a reposition between reading and writing on the same stream, which this seek
        // also provides.
        if (std::fseek(f, long(i + 8 + 36), SEEK_SET) == 0)
            std::fwrite(le, 1, 4, f);
        break;
    }
    std::fclose(f);
}

// On a false return m_avi may be half built; video() then calls fail(), and close() releases it.
bool DataRecorder::startAvi(int width, int height, int frameRate)
{
    if (width <= 0 || height <= 0)
        return false;
    if (frameRate <= 0)
        frameRate = 25;
    if (avformat_alloc_output_context2(&m_avi, nullptr, "avi", m_path.c_str()) < 0 || !m_avi)
        return false;
    // The order of creation fixes the stream indexes that video() and audio() put into the packet:
    // 0 for video, 1 for sound.
    AVStream* vs = avformat_new_stream(m_avi, nullptr);
    AVStream* as = avformat_new_stream(m_avi, nullptr);
    if (!vs || !as)
        return false;
    m_width = width;
    m_height = height;
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = AV_CODEC_ID_H264;
    vs->codecpar->codec_tag = m_layout.videoTag;
    vs->codecpar->width = width;
    vs->codecpar->height = height;
    // One tick is one frame, so the frame counter serves as time stamp: at 25 frames a second,
    // frame 50 stands at 2 seconds.
    vs->time_base = AVRational{1, frameRate};
    vs->avg_frame_rate = AVRational{frameRate, 1};
    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    as->codecpar->sample_rate = m_sampleRate;
    av_channel_layout_default(&as->codecpar->ch_layout, 1);
    as->codecpar->bits_per_coded_sample = 16;
    as->codecpar->block_align = 2;
    as->time_base = AVRational{1, m_sampleRate};
    int rc = avio_open(&m_avi->pb, m_path.c_str(), AVIO_FLAG_WRITE);
    if (rc >= 0)
        rc = avformat_write_header(m_avi, nullptr);
    if (rc >= 0 && m_avi->pb) {
        avio_flush(m_avi->pb);
        if (m_avi->pb->error < 0)
            rc = m_avi->pb->error;
    }
    if (rc < 0) {
        m_errno = AVUNERROR(rc);
        return false;
    }
    m_packet = av_packet_alloc();
    return m_packet != nullptr;
}

int DataRecorder::video(const uint8_t* header, size_t headerSize, const uint8_t* payload,
                        size_t length, bool key, int width, int height, int frameRate,
                        uint32_t packedTime)
{
    if (!m_open)
        return m_failed ? WRITE_FAILED : NOT_OPEN;
    if (!m_keySeen) {
        if (!key)
            return SKIPPED;
        m_keySeen = true;
        if (m_type == 1 && !startAvi(width, height, frameRate)) {
            fail(0);
            return WRITE_FAILED;
        }
    }
    if (m_type == 0) {
        uint8_t built[KEY_HEADER_SIZE];
        if (!header) {
            if (key) {
                writeKeyHeader(built, width, height, frameRate, packedTime, uint32_t(length));
                headerSize = KEY_HEADER_SIZE;
            } else {
                writeVideoHeader(built, uint32_t(length));
                headerSize = VIDEO_HEADER_SIZE;
            }
            header = built;
        }
        return writeRaw(header, headerSize, payload, length);
    }
    // The packet size is an int. A payload refused here uses up no frame number.
    if (length == 0 || length > size_t(INT32_MAX))
        return SKIPPED;
    m_packet->data = const_cast<uint8_t*>(payload);
    m_packet->size = int(length);
    m_packet->stream_index = 0;
    m_packet->pts = m_packet->dts = m_videoCount++;
    m_packet->duration = 1;
    m_packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    return writeAvi(m_packet);
}

int DataRecorder::audio(const uint8_t* header, size_t headerSize, int codec, const uint8_t* payload,
                        size_t length)
{
    if (!m_open)
        return m_failed ? WRITE_FAILED : NOT_OPEN;
    // Before the first key frame an AVI recording has no muxer and no packet yet, so sound must
    // not get past this point.
    if (!m_keySeen || length == 0)
        return SKIPPED;
    if (m_type == 0) {
        uint8_t built[AUDIO_HEADER_SIZE];
        if (!header) {
            // The built header has a 16-bit length field and cannot describe a longer block; a
            // header from the caller skips this check.
            if (length > 0xFFFF)
                return SKIPPED;
            writeAudioHeader(built, uint8_t(codec), codec == AUDIO_PCM16 ? 16 : 8, uint16_t(length));
            header = built;
            headerSize = AUDIO_HEADER_SIZE;
        }
        return writeRaw(header, headerSize, payload, length);
    }
    m_samples.clear();
    if (!decodeAudio(codec, payload, length, m_samples) || m_samples.empty())
        return SKIPPED;
    m_packet->data = reinterpret_cast<uint8_t*>(m_samples.data());
    // Two bytes per sample: 160 decoded samples make 320 bytes and move the next time stamp on by
    // 160.
    m_packet->size = int(m_samples.size() * 2);
    m_packet->stream_index = 1;
    m_packet->pts = m_packet->dts = m_audioSamples;
    m_packet->duration = int64_t(m_samples.size());
    m_packet->flags = AV_PKT_FLAG_KEY;
    m_audioSamples += int64_t(m_samples.size());
    return writeAvi(m_packet);
}

} // namespace player
