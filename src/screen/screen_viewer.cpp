// Shows the monochrome debug screen of mapup4 in a terminal: live, redrawn
// whenever it changes, or once for scripts.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "debug4g/screen_file.h"
#include "platform/platform.h"

namespace {

constexpr int kColumns = debug4g::kScreenColumns;
constexpr int kRows = debug4g::kScreenRows;
constexpr int kCells = kColumns * kRows;

const char kUsage[] =
    "Usage: mapup4-screen [--once]\n"
    "Shows the monochrome debug screen that mapup4 writes when DEBUG is set to\n"
    "anything but CONSOLE. Without options it redraws the screen whenever it\n"
    "changes, until interrupted (Ctrl+C); into a file, a pipe or a terminal\n"
    "whose TERM is dumb it prints each new screen below the last, as plain text.\n"
    "  --once     print the 25 rows once, without their trailing blanks, and exit\n"
    "  --version  print the version and exit\n";

// The screen's characters are those of the PC's character set; the ones
// above 127 become their Unicode look-alikes.
const char16_t kHighCharacters[128] = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00a0',
};

void AppendCharacter(std::string& out, unsigned char c) {
  if (c < 32 || c == 127) {  // never written by mapup4; a fresh file holds zeros
    out += ' ';
    return;
  }
  if (c < 128) {
    out += static_cast<char>(c);
    return;
  }
  // Every look-alike lies above ASCII (0xFF is the non-breaking space), so
  // it takes two or three bytes of UTF-8.
  const char16_t code = kHighCharacters[c - 128];
  if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
  } else {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
  }
  out += static_cast<char>(0x80 | (code & 0x3f));
}

// One row as terminal text, its trailing blanks left out.
std::string RowText(const std::uint16_t* cells, int row) {
  int end = kColumns;
  while (end > 0 && (cells[row * kColumns + end - 1] & 0xff) <= ' ') --end;
  std::string text;
  for (int column = 0; column < end; ++column) {
    AppendCharacter(text, static_cast<unsigned char>(cells[row * kColumns + column] & 0xff));
  }
  return text;
}

// Text on standard output, written out at once. It goes through the
// platform's output, which gives a Windows console the letters in UTF-16 and
// ends each line there once, with CR LF. False, after saying why on standard
// error, when standard output cannot take it.
bool Print(const std::string& text) {
  platform::PrintOut("%s", text.c_str());
  const platform::Status written = platform::FlushStandardOutput();
  if (written.ok()) return true;
  platform::PutError(("mapup4-screen: standard output: " +
                      platform::DescribeSystemError(written.systemCode()) + "\n").c_str());
  return false;
}

// The 25 rows, each ended by a line feed.
std::string PlainRows(const std::uint16_t* cells) {
  std::string out;
  for (int row = 0; row < kRows; ++row) out += RowText(cells, row) + "\n";
  return out;
}

// The 25 rows drawn over the terminal's own, each put in its place by a
// cursor move and the rest of its line erased: no line ends, so a terminal of
// 25 rows never scrolls and no system's line ends come into it.
std::string PlacedRows(const std::uint16_t* cells) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    out += "\x1b[" + std::to_string(row + 1) + "H" + RowText(cells, row) + "\x1b[K";
  }
  return out;
}

// Says why the screen cannot be shown; the exit status that follows.
int SayWhyNotShown(const platform::Status& failure, const debug4g::ScreenProblem& problem) {
  if (failure.kind() == platform::Status::Kind::kMissing) {
    platform::PutError("mapup4-screen: there is no monochrome screen yet: run mapup4 with DEBUG "
                       "set to anything but CONSOLE first\n");
  } else {
    platform::PutError((std::string("mapup4-screen: cannot show the debug screen: ") +
                        problem.path + ": " + problem.reason + "\n").c_str());
  }
  return 1;
}

// Whether each screen is drawn over the last with the terminal's escape
// sequences: only on a terminal that takes them. A file or a pipe gets plain
// text, which a log or `od` can read, and so does a terminal whose TERM says
// it is dumb (an editor's shell buffer, say).
bool DrawsInPlace() {
  if (!platform::IsTerminal(platform::Stream::kOutput)) return false;
  const char* terminal = platform::GetEnvironment("TERM");
  if (terminal != nullptr && std::strcmp(terminal, "dumb") == 0) return false;
  return platform::EnableTerminalEscapes();
}

// The file is read afresh for every look, never mapped: a mapped file cut
// short would kill the viewer at its next look, and a file made anew under
// the name is followed. Where the screen cannot be drawn in place (see
// DrawsInPlace; a console of Windows before 10) each new screen is printed
// below the last instead.
int ShowLive() {
  std::uint16_t screen[kCells];
  debug4g::ScreenProblem problem;
  platform::Status read = debug4g::ReadScreen(screen, &problem);
  if (!read.ok()) return SayWhyNotShown(read, problem);
  const bool placed = DrawsInPlace();
  if (placed && !Print("\x1b[2J")) return 1;
  std::uint16_t shown[kCells];
  for (bool first = true;; first = false) {
    if (first || std::memcmp(shown, screen, sizeof shown) != 0) {
      std::memcpy(shown, screen, sizeof shown);
      if (!Print(placed ? PlacedRows(shown) : PlainRows(shown))) return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    read = debug4g::ReadScreen(screen, &problem);
    if (!read.ok()) return SayWhyNotShown(read, problem);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool once = argc == 2 && std::strcmp(argv[1], "--once") == 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Print(kUsage) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return Print("mapup4-screen " MAPUP4_VERSION "\n") ? 0 : 1;
  }
  if (argc > 2 || (argc == 2 && !once)) {
    platform::PutError(kUsage);
    return 1;
  }
  if (!once) return ShowLive();
  std::uint16_t screen[kCells];
  debug4g::ScreenProblem problem;
  platform::Status read = debug4g::ReadScreen(screen, &problem);
  if (!read.ok()) return SayWhyNotShown(read, problem);
  return Print(PlainRows(screen)) ? 0 : 1;
}
