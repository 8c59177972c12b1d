@echo off
rem Puts GAME.BAK back as GAME.DAT in this folder with zelvik-list.exe: a
rem backup of GAME.DAT goes back at once; anything else only once the
rem player types yes, and never a GAME.BAK that is no copy at all (empty,
rem or GAME.DAT itself). It says what happened and waits for a key, so that
rem a double-click leaves the window open. Decisions come from zelvik-list's
rem exit status and its verdicts as data (check --verdict), never from the
rem words it prints.
setlocal
cd /d "%~dp0"
set status=1
if not exist zelvik-list.exe goto no_list_exe
if not exist GAME.BAK goto no_bak

zelvik-list.exe restore -g GAME.DAT
set status=%errorlevel%
if "%status%"=="0" goto restored
if not "%status%"=="3" goto failed
set bak=
for /f "tokens=1-3" %%v in ('zelvik-list.exe check -g GAME.DAT --verdict 2^>nul') do if "%%v"=="backup" set bak=%%w
if "%bak%"=="empty" goto never
if "%bak%"=="same_file" goto never
echo.
echo GAME.BAK is not known to be a backup of this GAME.DAT (see above): putting it back may give the game a file it does not expect.
set answer=
set /p answer=Type yes and press Enter to put it back anyway, or just press Enter to stop: 
if /i not "%answer%"=="yes" goto declined
zelvik-list.exe restore -g GAME.DAT --anyway
set status=%errorlevel%
if "%status%"=="0" goto restored
goto failed

:restored
echo.
echo Done: GAME.DAT is GAME.BAK again, byte for byte. GAME.BAK is kept.
goto wait
:failed
echo.
echo Not restored: see the error above. GAME.DAT is as it was, unless the message says it was restored.
goto wait
:never
echo.
echo Not restored: GAME.BAK is no copy of GAME.DAT to put back (see above). GAME.DAT is unchanged.
set status=3
goto wait
:declined
echo Not restored: GAME.DAT is unchanged.
set status=3
goto wait
:no_bak
echo There is no GAME.BAK in this folder to put back. GAME.DAT is unchanged.
goto wait
:no_list_exe
echo zelvik-list.exe is not in this folder, and restore.cmd needs it to check GAME.BAK and put it back. Copy it here from the zip, beside restore.cmd, and start restore.cmd again.
:wait
echo.
pause
exit /b %status%
