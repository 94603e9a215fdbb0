// A test with a toolkit context of its own and the font atlas built, as frames
// need, and no settings file.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

namespace prueba {

class ConImGui : public ::testing::Test {
protected:
    ConImGui() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().Fonts->Build();
    }
    ~ConImGui() override { ImGui::DestroyContext(); }
};

}  // namespace prueba
