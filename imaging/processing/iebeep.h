#pragma once
// The system's default beep, for operations that signal "nothing to do" audibly. The image library
// has no widget layer: the program installs the desktop's beep at start-up; until then it is silent.
namespace imaging {

using TIEBeepFunc = void (*)();
void IESetBeep(TIEBeepFunc Beep);
void IEBeep();

} // namespace imaging
