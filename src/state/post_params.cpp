// PLACEHOLDER: replaced by the full post-processing record.
#include "state/post_params.h"
PostParams post;
PostParams g_defaultPost;
