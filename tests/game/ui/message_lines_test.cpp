// Message lines: three lines, the oldest leaving after six seconds or for a
// fourth; texts wrapped at 490 pixels of the default font (6 pixels a
// character); the speaker's name in front; the chat widgets that show them.
#include <string>

#include "engine/core/kiv_clock.h"
#include "game/ui/message_lines.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

class MessageLinesTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        m_lines = m_game->m_messageLines;
        m_lines->Clear();
        g_kivClock.now = 100.0f;
    }
    std::u16string Line(int i) { return Wide(m_lines->GetLine(i)); }

    MessageLines* m_lines = nullptr;
};

TEST_F(MessageLinesTest, AFourthLinePushesTheOldestOut) {
    m_lines->AddText(u"one", 1);
    m_lines->AddText(u"two", 2);
    m_lines->AddText(u"three", 3);
    m_lines->AddText(u"four", 5);
    ASSERT_EQ(m_lines->GetLineCount(), 3);
    EXPECT_EQ(Line(0), u"two");
    EXPECT_EQ(Line(1), u"three");
    EXPECT_EQ(Line(2), u"four");
    EXPECT_EQ(m_lines->GetColour(0), 2);
    EXPECT_EQ(m_lines->GetColour(2), 5);
    EXPECT_EQ(m_lines->GetColourValue(5), 0xffff0000u);
    m_lines->AddLine(u"", 1);
    EXPECT_EQ(Line(2), u" ") << "an empty text is a line of one space";
    m_lines->AddLine(nullptr, 1);
    EXPECT_EQ(Line(2), u" ");
}

TEST_F(MessageLinesTest, TheOldestLineLeavesAfterSixSeconds) {
    m_lines->AddText(u"first", 1);
    g_kivClock.now = 103.0f;
    m_lines->AddText(u"second", 1);
    g_kivClock.now = 105.9f;
    m_lines->UpdateWidgets();
    EXPECT_EQ(m_lines->GetLineCount(), 2);
    g_kivClock.now = 106.0f;
    m_lines->UpdateWidgets();
    ASSERT_EQ(m_lines->GetLineCount(), 1);
    EXPECT_EQ(Line(0), u"second");
    g_kivClock.now = 109.0f;
    m_lines->UpdateWidgets();
    EXPECT_EQ(m_lines->GetLineCount(), 0);
}

TEST_F(MessageLinesTest, LongTextsWrapAtSpacesAndUnbrokenOnesLoseNoCharacter) {
    // 100 characters without a space: 600 pixels. The first line ends with the
    // character that crosses 490 pixels (the 82nd, at 492).
    std::u16string unbroken;
    for (int i = 0; i < 100; ++i) unbroken.push_back(char16_t(u'a' + i % 26));
    m_lines->AddText(unbroken.c_str(), 1);
    ASSERT_EQ(m_lines->GetLineCount(), 2);
    EXPECT_EQ(Line(0).size(), 82u);
    EXPECT_EQ(Line(0) + Line(1), unbroken);

    // Words of 9 characters and a space (60 pixels): the break falls at the
    // last space within 490 pixels, and the space itself goes.
    m_lines->Clear();
    std::u16string words;
    for (int i = 0; i < 12; ++i) words += i < 11 ? u"wordword" + std::u16string(1, char16_t(u'a' + i)) + u" "
                                                : u"wordwordl";
    m_lines->AddText(words.c_str(), 4);
    ASSERT_EQ(m_lines->GetLineCount(), 2);
    EXPECT_EQ(Line(0).size(), 79u) << "eight words and their spaces, less the last";
    EXPECT_EQ(Line(0) + u" " + Line(1), words);
    EXPECT_EQ(m_lines->GetColour(1), 4);

    // Only the first 300 characters are wrapped: 82, 82, 82 and 54; the last three stay.
    m_lines->Clear();
    const std::u16string longest(400, u'x');
    m_lines->AddText(longest.c_str(), 1);
    ASSERT_EQ(m_lines->GetLineCount(), 3);
    EXPECT_EQ(Line(2).size(), 54u);
}

TEST_F(MessageLinesTest, TheSpeakersNameGoesInFrontAndTheLineIsCutAt255) {
    m_lines->AddSpeakerText("Rome", u"Weapon: Rifle", 2);
    EXPECT_EQ(Line(0), u"Rome: Weapon: Rifle");
    m_lines->Clear();
    const std::string name(300, 'N');
    m_lines->AddSpeakerText(name.c_str(), u"lost", 1);
    // 255 characters wrap into 82, 82, 82 and 9; the last line holds no text.
    ASSERT_EQ(m_lines->GetLineCount(), 3);
    EXPECT_EQ(Line(2), std::u16string(9, u'N')) << "no room left for the text";
}

// The lines show on the level's chat widgets, in their colours; free lines' widgets are hidden.
TEST_F(MessageLinesTest, TheChatWidgetsShowTheLines) {
    ASSERT_TRUE(LoadAssets());
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    for (const char* key : {"ui_chat_01", "ui_chat_02", "ui_chat_03"})
        spec.texts.push_back(SpecText(spec, key, "pui_main", "ref_left"));
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    // Found by key once: a text of their own clears their keys.
    UITextWidget* first = m_ui->FindTextWidget("ui_chat_01");
    UITextWidget* second = m_ui->FindTextWidget("ui_chat_02");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    m_lines->AddText(u"hello", 2);
    m_lines->UpdateWidgets();
    EXPECT_EQ(Wide(first->GetText()), u"hello");
    EXPECT_EQ(first->GetColour(), 0xfff0f01fu);
    EXPECT_NE(first->m_widgetFlags & UI_WIDGET_SHOWN, 0u);
    EXPECT_EQ(second->m_widgetFlags & UI_WIDGET_SHOWN, 0u);
    g_kivClock.now = 107.0f;
    m_lines->UpdateWidgets();
    EXPECT_EQ(first->m_widgetFlags & UI_WIDGET_SHOWN, 0u);
}

TEST_F(MessageLinesTest, WithoutChatWidgetsTheLinesStayAndTheLookUpIsRepeated) {
    ASSERT_TRUE(LoadAssets());
    m_lines->AddText(u"nobody sees this", 1);
    m_lines->UpdateWidgets();
    EXPECT_EQ(m_lines->GetLineCount(), 1);
    // The level's interface arrives later: the next frame finds its widgets.
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.texts.push_back(SpecText(spec, "ui_chat_01", "pui_main", "ref_left"));
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    UITextWidget* chat = m_ui->FindTextWidget("ui_chat_01");
    ASSERT_NE(chat, nullptr);
    m_lines->UpdateWidgets();
    EXPECT_EQ(Wide(chat->GetText()), u"nobody sees this");
}

}  // namespace
