// Video files as the ffmpeg tools see them: ffprobe's description of a
// file's first video stream, and pictures decoded from it.
#pragma once

#include <map>
#include <string>
#include <vector>

// "key=value" entries of ffprobe about the file's first video stream
// (codec_name, width, height, nb_read_frames, r_frame_rate) and its
// container (duration). Empty when ffprobe could not read the file.
std::map<std::string, std::string> probeVideo(const std::string& file);

// The file's pictures decoded by ffmpeg, one every `every` seconds from the
// start, each scaled to w x h RGB bytes (w * h * 3, top row first). Empty
// when ffmpeg could not decode the file.
std::vector<std::vector<unsigned char>> decodePictures(const std::string& file, double every, int w, int h);
