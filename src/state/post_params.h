// PLACEHOLDER: replaced by the full post-processing record.
#pragma once
struct PostParams {
    float brightness = 0.0f;
    int feedbackLayer = -1;
};
extern PostParams post;
extern PostParams g_defaultPost;
