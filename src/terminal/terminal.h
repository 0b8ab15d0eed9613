// The terminal: its type and description, the locale curses draws in, and
// what the game sends itself on entering and leaving curses mode. Start-up
// (run_game) takes these steps, in this order:
//  1. check_terminal_type_and_locale: a type that cannot move the cursor is
//     refused with advice, not played unseen; a UTF-8 locale is kept only
//     where it changes how curses draws the corners, since it costs bytes.
//  2. hand_trimmed_description reads the description where curses finds it,
//  3. trims what makes curses scroll a region or jump to a row or column
//     alone (dearer than redrawing three cells), keeping the alternate
//     screen's switches for the game to send itself,
//  4. and hands it to curses in TERMINFO, inline: nothing touches the disk.
//  5. initscr, the caller's: curses loads the trimmed description.
//  6. take_back_description puts TERMINFO back as the player had it, before
//     anything else can see the change.
//  7. settle_output, once the board is laid out, leaves curses mode and
//     resumes it once, so that every later update goes out in one write.
// Around every stop and ending the game enters and leaves the screen here.
#pragma once

namespace zarn {

void check_terminal_type_and_locale();
void hand_trimmed_description();
void take_back_description();
void settle_escape_delay();
void settle_output();
void enter_screen(int screen_rows);
void leave_curses();

}  // namespace zarn
