/*
 * Checks that parseMusic turns a text of notes and commands into tones, each a frequency and a
 * length in seconds, with frequency 0 for silence. Commands in the text write through to the
 * MusicSettings passed in, while a refused text must leave the octave there untouched.
 */
#include "platform/console/music_text.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

TEST(MusicText, TheJingle) {
  MusicSettings s;
  // At the starting tempo and length a note takes 0.5 s: 7/8 of it sounds (0.4375) and 1/8 is
  // silent (0.0625), so five notes give ten tones.
  const auto tones = parseMusic("MF cdegc", s);
  ASSERT_TRUE(tones);
  ASSERT_EQ(tones->size(), 10u);
  const int expected[] = {1047, 1175, 1319, 1568, 1047};
  double total = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ((*tones)[2 * i].frequency, expected[i]);
    EXPECT_DOUBLE_EQ((*tones)[2 * i].seconds, 0.4375);
    EXPECT_EQ((*tones)[2 * i + 1].frequency, 0);
    EXPECT_DOUBLE_EQ((*tones)[2 * i + 1].seconds, 0.0625);
    total += (*tones)[2 * i].seconds + (*tones)[2 * i + 1].seconds;
  }
  EXPECT_DOUBLE_EQ(total, 2.5);
  EXPECT_TRUE(s.foreground);
}

TEST(MusicText, NoteFrequencies) {
  EXPECT_EQ(noteFrequency(0, 6), 4186);
  EXPECT_EQ(noteFrequency(11, 6), 7902);
  EXPECT_EQ(noteFrequency(0, 4), 1047);  // 1046.5 rounds up
  EXPECT_EQ(noteFrequency(9, 0), 110);   // 7040 / 64
  EXPECT_EQ(noteFrequency(1, 0), 69);    // 4435 / 64 = 69.3
}

TEST(MusicText, CommandsChangeTheSettings) {
  MusicSettings s;
  const auto t = parseMusic("t240 l8 o2 ml a mb", s);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 1u);  // legato: no silence after the note
  EXPECT_EQ((*t)[0].frequency, 440);
  EXPECT_DOUBLE_EQ((*t)[0].seconds, 240.0 / (240 * 8));
  EXPECT_FALSE(s.foreground);
  EXPECT_EQ(s.octave, 2);
}

TEST(MusicText, RefusedTextsChangeNothing) {
  for (const char* bad : {"X", "MQ", "c99", "O7", "T10", "cde!", "N85", "P0"}) {
    MusicSettings s;
    // Differs from the starting octave, so a reset to the default would show as well as a stray
    // change.
    s.octave = 3;
    EXPECT_FALSE(parseMusic(bad, s)) << bad;
    EXPECT_EQ(s.octave, 3) << bad;
  }
}

TEST(MusicText, SharpsFlatsDotsAndPauses) {
  MusicSettings s;
  const auto t = parseMusic("c# d- e. p4", s);
  ASSERT_TRUE(t);
  // Three notes with a silence each, plus a pause that is a single tone: 3 * 2 + 1 = 7.
  ASSERT_EQ(t->size(), 7u);
  EXPECT_EQ((*t)[0].frequency, noteFrequency(1, 4));
  EXPECT_EQ((*t)[2].frequency, noteFrequency(1, 4));  // D flat is C sharp
  EXPECT_DOUBLE_EQ((*t)[4].seconds + (*t)[5].seconds, 0.75);  // dotted quarter
  EXPECT_EQ((*t)[6].frequency, 0);
  EXPECT_DOUBLE_EQ((*t)[6].seconds, 0.5);
}

}  // namespace
}  // namespace sq
