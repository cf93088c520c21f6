/*
 * Runs the ffprobe and ffmpeg command-line tools through popen and turns what they print into
 * values: text lines into a map, raw bytes into pictures.
 */
#include "support/media_probe.h"

#include <cstdio>

std::map<std::string, std::string> probeVideo(const std::string& file)
{
    std::map<std::string, std::string> out;
    std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 "
                      "-show_entries stream=codec_name,width,height,nb_read_frames,r_frame_rate "
                      "-show_entries format=duration -of default=noprint_wrappers=1 '" +
                      file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char line[256];
    while (fgets(line, sizeof(line), p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        // Split at the first '=': "width=640" stores "640" under "width". A line without one is
        // dropped.
        size_t eq = s.find('=');
        if (eq != std::string::npos)
            out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    pclose(p);
    return out;
}

std::vector<std::vector<unsigned char>> decodePictures(const std::string& file, double every, int w, int h)
{
    std::vector<std::vector<unsigned char>> out;
    char filter[128];
    // With every = 0.5 the filter reads fps=1/0.5, two pictures a second.
    snprintf(filter, sizeof filter, "fps=1/%g:start_time=0,scale=%d:%d", every, w, h);
    std::string cmd = "ffmpeg -nostdin -v error -i '" + file + "' -vf '" + filter + "' -f rawvideo -pix_fmt rgb24 -";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    const size_t size = (size_t)w * (size_t)h * 3;
    std::vector<unsigned char> picture(size);
    // A short read ends the loop, so a partial last picture is not kept.
    while (fread(picture.data(), 1, size, p) == size)
        out.push_back(picture);
    // A failed exit also discards the pictures already read.
    if (pclose(p) != 0)
        out.clear();
    return out;
}
