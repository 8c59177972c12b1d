@echo off
rem Updates GAME.DAT in this folder: makes a first backup GAME.BAK, runs
rem zelvik-update.exe, says what its exit status means, and waits for a key
rem so that a double-click leaves the window open.
setlocal
cd /d "%~dp0"
set status=1
if not exist GAME.DAT goto no_game
if exist GAME.BAK goto have_backup
copy /b GAME.DAT GAME.BAK >nul
if errorlevel 1 goto no_backup
echo Made a backup copy of GAME.DAT: GAME.BAK.
goto update
:have_backup
echo GAME.BAK is there already and is kept as the backup.
:update
zelvik-update.exe
set status=%errorlevel%
echo.
if "%status%"=="0" echo Done: GAME.DAT is updated. To go back, run zelvik-list undo, or copy GAME.BAK over GAME.DAT.
if "%status%"=="1" echo Not done: see the error above. GAME.DAT is unchanged, unless it says ERROR in writing GAME.DAT: then remove the cause and run update.cmd again.
if "%status%"=="2" echo Not done: no release was chosen and GAME.DAT is unchanged. Run update.cmd again and answer 1, 2 or 3.
goto wait
:no_game
echo GAME.DAT is not in this folder. Copy update.cmd, zelvik-update.exe and the change list into the game folder, and start update.cmd there.
goto wait
:no_backup
echo Could not make the backup GAME.BAK, so nothing was changed. Make the game folder writable and run update.cmd again.
:wait
echo.
pause
exit /b %status%
