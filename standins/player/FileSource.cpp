/*
 * Reads recorded files back as packets of video and sound. FileSource::open looks at the first
 * bytes and picks one of two readers. The framed reader scans the file once into an index, then
 * reads and seeks by moving m_next through it; the AVI reader leaves this to libavformat and
 * converts between time stamps and frame numbers. A reader is usable only after its own open()
 * returned true, and read() goes on from where the last read or seek left off.
 */
#include "standins/player/FileSource.h"

#include "standins/player/AudioCodec.h"
#include "standins/player/FrameParser.h"
#include "standins/player/StreamFrameHeader.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace player {

using namespace streamframe;

namespace {

// ---------------------------------------------------------------- framed files

class RawFileSource : public FileSource
{
public:
    ~RawFileSource() override
    {
        if (m_file)
            std::fclose(m_file);
    }

    bool open(const std::string& path, std::string* error)
    {
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file) {
            if (error)
                *error = "cannot open file";
            return false;
        }
        if (fseeko(m_file, 0, SEEK_END) != 0)
            return false;
        m_size = uint64_t(ftello(m_file));
        // Frame count, rate and key list all come from this scan, so it must run before the check
        // below.
        buildIndex();
        if (m_videoFrames == 0) {
            if (error)
                *error = "no video frame in file";
            return false;
        }
        return true;
    }

    bool read(MediaPacket& packet) override
    {
        while (m_next < m_entries.size()) {
            const Entry& e = m_entries[m_next++];
            // The index holds positions only; the payload is fetched now, from just behind its
            // stored header.
            packet.data.resize(e.length);
            if (e.length > 0) {
                if (fseeko(m_file, off_t(e.offset + e.headerSize), SEEK_SET) != 0
                    || std::fread(packet.data.data(), 1, e.length, m_file) != e.length)
                    return false;
            }
            packet.kind = e.kind == FRAME_AUDIO ? MediaPacket::Audio : MediaPacket::Video;
            packet.key = e.kind == FRAME_KEY;
            packet.frameNo = e.frameNo;
            packet.audioCodec = e.audioCodec;
            // Index entries hold no sound rate, so sound from a framed file is always given as
            // 8000.
            packet.sampleRate = 8000;
            packet.width = e.width;
            packet.height = e.height;
            packet.packedTime = e.packedTime;
            packet.h264 = e.h264;
            return true;
        }
        return false;
    }

    int64_t frameCount() const override { return m_videoFrames; }
    int frameRate() const override { return m_rate > 0 ? m_rate : 25; }
    bool isAvi() const override { return false; }

    int64_t seekFrame(int64_t target) override
    {
        if (m_keys.empty())
            return -1;
        // Targets outside the file are pulled in: with 100 frames, 500 becomes 99 and -3 becomes
        // 0.
        target = std::max<int64_t>(0, std::min(target, m_videoFrames - 1));
        // The last key frame whose number is not above target.
        auto it = std::upper_bound(m_keys.begin(), m_keys.end(), target,
                                   [this](int64_t t, size_t idx) { return t < m_entries[idx].frameNo; });
        // m_keys is in file order, so its frame numbers rise and can be searched by halves. With
        // key frames 0, 25 and 50 and target 30, the search stops at 50 and the one before it, 25,
        // is taken. A target ahead of the first key frame gives that key frame, whose number is
        // then above the target.
        const size_t idx = it == m_keys.begin() ? m_keys.front() : *(it - 1);
        m_next = idx;
        return m_entries[idx].frameNo;
    }

private:
    struct Entry {
        uint64_t offset;
        uint32_t headerSize;
        uint32_t length;
        uint8_t kind;
        bool h264;
        // Stays -1 for sound; video entries are numbered from 0, including any ahead of the first
        // key frame.
        int64_t frameNo;
        int audioCodec;
        int width, height;
        uint32_t packedTime;
    };

    // A range that reaches past the end of the file fails as a whole, so after true all n bytes
    // are valid.
    bool readAt(uint64_t pos, uint8_t* buf, size_t n)
    {
        return pos + n <= m_size && fseeko(m_file, off_t(pos), SEEK_SET) == 0
            && std::fread(buf, 1, n, m_file) == n;
    }

    // Position of the next header start code at or after pos, m_size when none.
    uint64_t findFrom(uint64_t pos, uint64_t end)
    {
        // The start code must lie wholly before end, yet a miss returns m_size. As m_size is never
        // below end, a caller can test the result against end and catch a miss too.
        std::vector<uint8_t> chunk(1 << 16);
        while (pos + 4 <= end) {
            const size_t n = size_t(std::min<uint64_t>(chunk.size(), end - pos));
            if (!readAt(pos, chunk.data(), n))
                return m_size;
            const size_t at = FrameParser::findStartCode(chunk.data(), n);
            if (at < n)
                return pos + at;
            if (n < 4)
                break;
            // Pieces overlap by three bytes, so a four-byte start code across a border is still
            // found. One at 65534 to 65537 is split by the first piece, which ends at 65535, but
            // the next piece begins at 65533.
            pos += n - 3;
        }
        return m_size;
    }

    // Hops from header to header and reads payload bytes only to look for a lost header. Each way
    // round the loop moves pos forward, so damaged data cannot hold it in place.
    void buildIndex()
    {
        uint64_t pos = 0;
        // Only key frame headers name the codec, so the flag carries over to the entries that
        // follow. Until the first key frame, H.264 is assumed.
        bool h264 = true;
        uint8_t hdr[KEY_HEADER_SIZE];
        while (pos + 4 <= m_size) {
            // Near the end of the file fewer bytes remain, and a shorter header can still be
            // parsed from them.
            const size_t n = size_t(std::min<uint64_t>(KEY_HEADER_SIZE, m_size - pos));
            HeaderInfo info;
            if (!readAt(pos, hdr, n) || !parseHeader(hdr, n, info)) {
                pos = findFrom(pos + 1, m_size);
                continue;
            }
            const uint64_t end = pos + info.headerSize + info.payloadLength;
            const bool video = info.kind != FRAME_AUDIO;
            // The length decides where the next header is expected, so an impossible one is not
            // followed: the search resumes four bytes on, just past this start code.
            if (end > m_size || (video && info.payloadLength > FrameParser::MAX_VIDEO_PAYLOAD)) {
                // Cut off at the end of the file or a broken length.
                const uint64_t again = findFrom(pos + 4, m_size);
                pos = again;
                continue;
            }
            if (video && end + 4 <= m_size) {
                uint8_t follow[4];
                if (readAt(end, follow, 4) && !hasStartCode(follow, 4)) {
                    // The next frame does not start where this one ends: a
                    // header inside the payload means this frame is cut short.
                    const uint64_t inside = findFrom(pos + info.headerSize, end);
                    // Say a frame spans 1000 to 1500, no start code stands at 1500, but one is
                    // found at 1300: the frame is dropped and the scan resumes at 1300. With none
                    // inside, the frame is kept and the next round searches on from its end.
                    if (inside < end) {
                        pos = inside;
                        continue;
                    }
                }
            }
            Entry e{pos, uint32_t(info.headerSize), info.payloadLength, uint8_t(info.kind), h264, -1,
                    0, 0, 0, 0};
            if (info.kind == FRAME_KEY) {
                h264 = info.codec == VIDEO_CODEC_H264;
                e.h264 = h264;
                e.width = info.width;
                e.height = info.height;
                e.packedTime = info.packedTime;
                // The first key frame with a positive rate sets it for the whole file; if none has
                // one, frameRate() answers 25.
                if (m_rate == 0 && info.frameRate > 0)
                    m_rate = info.frameRate;
            }
            if (video) {
                e.frameNo = m_videoFrames++;
                // The size is the index this entry is about to get, so this has to come before the
                // push_back below.
                if (info.kind == FRAME_KEY)
                    m_keys.push_back(m_entries.size());
            } else {
                e.audioCodec = info.audioCodec;
            }
            m_entries.push_back(e);
            pos = end;
        }
    }

    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    std::vector<Entry> m_entries;
    std::vector<size_t> m_keys;   // entry indexes of key frames
    int64_t m_videoFrames = 0;
    int m_rate = 0;
    // The entry read() delivers next; seekFrame() only has to change this.
    size_t m_next = 0;
};

// ---------------------------------------------------------------- AVI files

class AviFileSource : public FileSource
{
public:
    ~AviFileSource() override
    {
        // Both calls accept null, so a source whose open() failed halfway can be destroyed as
        // well.
        av_packet_free(&m_packet);
        avformat_close_input(&m_fmt);
    }

    bool open(const std::string& path, std::string* error)
    {
        if (avformat_open_input(&m_fmt, path.c_str(), nullptr, nullptr) < 0) {
            if (error)
                *error = "cannot read AVI file";
            return false;
        }
        if (avformat_find_stream_info(m_fmt, nullptr) < 0)
            return false;
        // The first stream of each kind is taken; read() passes over packets of the others.
        for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
            const AVCodecParameters* par = m_fmt->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO && m_video < 0)
                m_video = int(i);
            else if (par->codec_type == AVMEDIA_TYPE_AUDIO && m_audio < 0)
                m_audio = int(i);
        }
        if (m_video < 0) {
            if (error)
                *error = "no video stream";
            return false;
        }
        AVStream* vs = m_fmt->streams[m_video];
        m_h264 = vs->codecpar->codec_id == AV_CODEC_ID_H264;
        AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = AVRational{25, 1};
        m_rateQ = rate;
        // Rounded for callers, while m_rateQ keeps the exact fraction: 30000/1001 gives 30 here,
        // but frame numbers worked out from time stamps do not drift.
        m_rate = std::max(1, int(av_q2d(rate) + 0.5));
        m_frames = vs->nb_frames;
        // Without a stored count it is worked out from the duration: 10000 ticks of 1/1000 second
        // at 25 frames a second make 250 frames.
        if (m_frames <= 0 && vs->duration > 0)
            m_frames = av_rescale_q(vs->duration, vs->time_base, av_inv_q(rate));
        if (m_audio >= 0) {
            const AVCodecParameters* par = m_fmt->streams[m_audio]->codecpar;
            switch (par->codec_id) {
            case AV_CODEC_ID_PCM_S16LE: m_audioCodec = AUDIO_PCM16; break;
            case AV_CODEC_ID_PCM_ALAW: m_audioCodec = AUDIO_ALAW; break;
            case AV_CODEC_ID_PCM_MULAW: m_audioCodec = AUDIO_MULAW; break;
            case AV_CODEC_ID_PCM_U8: m_audioCodec = AUDIO_PCM8; break;
            // Code 0 marks sound that read() leaves out; the video still plays.
            default: m_audioCodec = 0; break;
            }
            m_sampleRate = par->sample_rate > 0 ? par->sample_rate : 8000;
            if (par->ch_layout.nb_channels > 1)
                m_audioCodec = 0;  // only mono sound is played
        }
        m_width = vs->codecpar->width;
        m_height = vs->codecpar->height;
        m_packet = av_packet_alloc();
        return m_packet != nullptr;
    }

    bool read(MediaPacket& packet) override
    {
        for (;;) {
            // Releases the payload of the round before, skipped packets included, before the
            // packet is filled again. Callers are not affected, as they received a copy.
            av_packet_unref(m_packet);
            if (av_read_frame(m_fmt, m_packet) < 0)
                return false;
            if (m_packet->stream_index == m_video) {
                AVStream* vs = m_fmt->streams[m_video];
                const int64_t ts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
                packet.kind = MediaPacket::Video;
                // A stamp of 2000 in ticks of 1/1000 second at 25 frames a second becomes frame
                // 50. A packet without any stamp is counted one on from the last frame.
                packet.frameNo = ts == AV_NOPTS_VALUE ? m_lastFrame + 1
                                                      : av_rescale_q(ts, vs->time_base, av_inv_q(m_rateQ));
                m_lastFrame = packet.frameNo;
                packet.key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
                packet.width = m_width;
                packet.height = m_height;
                packet.h264 = m_h264;
                packet.data.assign(m_packet->data, m_packet->data + m_packet->size);
                return true;
            }
            if (m_packet->stream_index == m_audio && m_audioCodec != 0) {
                packet.kind = MediaPacket::Audio;
                packet.audioCodec = m_audioCodec;
                packet.sampleRate = m_sampleRate;
                packet.data.assign(m_packet->data, m_packet->data + m_packet->size);
                return true;
            }
        }
    }

    int64_t frameCount() const override { return m_frames; }
    int frameRate() const override { return m_rate; }
    int sampleRate() const override { return m_sampleRate; }
    bool isAvi() const override { return true; }

    int64_t seekFrame(int64_t target) override
    {
        AVStream* vs = m_fmt->streams[m_video];
        target = std::max<int64_t>(0, target);
        // The reverse of the conversion in read(): frame 50 at 25 frames a second is 2 seconds,
        // expressed in the stream's own ticks.
        const int64_t ts = av_rescale_q(target, av_inv_q(m_rateQ), vs->time_base);
        // The backward flag asks for a key frame at or before the stamp. If that seek fails, byte
        // position 0 is tried instead.
        if (av_seek_frame(m_fmt, m_video, ts, AVSEEK_FLAG_BACKWARD) < 0
            && av_seek_frame(m_fmt, m_video, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
            return -1;
        m_lastFrame = -1;
        return 0;
    }

private:
    AVFormatContext* m_fmt = nullptr;
    AVPacket* m_packet = nullptr;
    int m_video = -1, m_audio = -1;
    bool m_h264 = true;
    AVRational m_rateQ{25, 1};
    int m_rate = 25;
    int64_t m_frames = 0;
    int64_t m_lastFrame = -1;
    int m_audioCodec = 0;
    int m_sampleRate = 8000;
    int m_width = 0, m_height = 0;
};

} // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string* error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error)
            *error = "cannot open file";
        return nullptr;
    }
    uint8_t head[12] = {0};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file, so they are not compared.
    // Whatever does not match, a file under 12 bytes included, goes to the framed reader, which
    // refuses it if it finds no video frame.
    if (n == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
        std::unique_ptr<AviFileSource> avi(new AviFileSource);
        // On failure the unique_ptr destroys the reader, whose destructor releases whatever was
        // already opened.
        if (!avi->open(path, error))
            return nullptr;
        return avi;
    }
    std::unique_ptr<RawFileSource> raw(new RawFileSource);
    if (!raw->open(path, error))
        return nullptr;
    return raw;
}

} // namespace player
