// A tiny tool file for the pack seeds.
float fuzzSeed(vec2 p) { return sin(p.x) * cos(p.y); }
