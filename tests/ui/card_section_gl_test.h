// A card section fixture with a GL renderer of the picture tools' size
// behind it: the tool files loaded, the shaders built and the scene paused
// at time 1, so a card gesture can be followed by a frame to compare.
#pragma once

#include <memory>
#include <string>

#include "render/picture_tools.h"
#include "render/render_fixture.h"
#include "render/shaders.h"
#include "ui/card_section_test.h"

class CardSectionGl : public CardSectionUi {
protected:
    void SetUp() override
    {
        env_ = std::make_unique<render_test::RenderEnv>(render_test::PW, render_test::PH);
        ASSERT_TRUE(env_->ok());
        env_->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
        reloadShaders();
        ASSERT_FALSE(shaderError) << shaderErrorMsg;
        CardSectionUi::SetUp();
        paused = 1;
        pausedTime = 1.0f;
    }
    void TearDown() override
    {
        CardSectionUi::TearDown();
        env_.reset();
    }
    std::unique_ptr<render_test::RenderEnv> env_;
};
