@echo off
rem Updates GAME.DAT in this folder: checks the change list against it with
rem zelvik-list.exe, makes the backup GAME.BAK with it (a whole copy or
rem none), runs zelvik-update.exe, says what its exit status means, and
rem waits for a key so that a double-click leaves the window open.
rem Decisions come from zelvik-list's exit status and its verdicts as data
rem (check --verdict), never from the words it prints.
setlocal
cd /d "%~dp0"
set status=1
if not exist GAME.DAT goto no_game
if not exist zelvik-list.exe goto no_list_exe
if not exist zelvik-update.exe goto no_update_exe

rem The check, for the player to read; then its verdicts, one a list.
zelvik-list.exe check -g GAME.DAT
set check=%errorlevel%
set go=
set ask=
set nothing=
set stop=
set empty=
set fitting=0
set menu=
set bak=
for /f "tokens=1-3" %%v in ('zelvik-list.exe check -g GAME.DAT --verdict 2^>nul') do call :note %%v %%w %%x
echo.
if "%check%"=="0" goto fits
if "%check%"=="3" goto not_fit
if "%bak%"=="list_from" goto bak_proven
if defined stop goto stop_list
echo Not updated: see the error above. GAME.DAT is unchanged.
goto wait

:fits
if not defined go goto nothing
rem Where the length of GAME.DAT names no release, zelvik-update asks for
rem it: the launcher gives the answer of the one list that fits, so that
rem no other list is written by a slip of the answer.
if %fitting% GTR 1 goto several
goto backup
:nothing
echo Nothing to do: GAME.DAT already holds every byte of the change list.
set status=0
goto wait

:not_fit
if "%bak%"=="list_from" goto bak_proven
if defined ask goto ask
if defined stop goto stop_list
if not defined empty goto ask
echo Nothing to do: the change list holds no change.
set status=0
goto wait

:ask
echo The change list does not fit this GAME.DAT, or has mistakes (see above):
echo updating may write bytes where the game does not expect them.
set answer=
set /p answer=Type yes and press Enter to update anyway, or just press Enter to stop: 
if /i not "%answer%"=="yes" goto declined
set anyway=1

:backup
rem Confirmed, the backup goes on beside a list whose trailer is damaged:
rem GAME.BAK is then judged by its length alone, and zelvik-list says so.
set backup_anyway=
if defined anyway set backup_anyway=--anyway
zelvik-list.exe backup -g GAME.DAT %backup_anyway%
set backup=%errorlevel%
if "%backup%"=="3" goto not_a_backup
if not "%backup%"=="0" goto no_backup
if defined menu goto answered
zelvik-update.exe
set status=%errorlevel%
goto updated
:answered
echo GAME.DAT's length is not one that zelvik-update knows: the launcher answers %menu% in its menu, the release whose change list fits.
echo %menu%| zelvik-update.exe
set status=%errorlevel%
:updated
echo.
if "%status%"=="0" if defined anyway echo Written anyway: GAME.DAT holds the list's bytes, but the list did not fit it. If the game does not run, start restore.cmd to put GAME.BAK back.
if "%status%"=="0" if not defined anyway echo Done: GAME.DAT is updated. To go back, run zelvik-list undo, or start restore.cmd to put GAME.BAK back.
if "%status%"=="1" echo Not done: see the error above. GAME.DAT is unchanged, unless it says ERROR in writing GAME.DAT: then remove the cause and run update.cmd again.
if "%status%"=="2" echo Not done: no release was chosen and GAME.DAT is unchanged. Run update.cmd again and answer 1, 2 or 3.
goto wait

:bak_proven
echo Not updated: GAME.DAT is not the file the change list was made from, and GAME.BAK is byte for byte that file (see above): GAME.DAT was cut short or changed. Start restore.cmd to put GAME.BAK back, then start update.cmd again.
goto wait
:stop_list
echo Not updated: the change list is missing, or zelvik-update would refuse it (see above). GAME.DAT is unchanged. Get the change list for your release and put it in this folder.
goto wait
:several
echo Not updated: more than one change list here fits this GAME.DAT (see above), so the launcher cannot tell which release you have. GAME.DAT is unchanged. Keep only the change list of your release in this folder and start update.cmd again.
set status=3
goto wait
:declined
echo Not updated: GAME.DAT is unchanged.
set status=3
goto wait
:not_a_backup
if not exist GAME.BAK goto no_copy
echo Not updated: the GAME.BAK in this folder is not a backup of this GAME.DAT (see above), and it is kept. Move it out of the folder or rename it, then run update.cmd again.
set status=3
goto wait
:no_copy
echo Not updated: GAME.DAT is not the file the change list was made from (see above), so a copy of it would be no backup, and none is made. GAME.DAT is unchanged.
set status=3
goto wait
:no_game
echo GAME.DAT is not in this folder. Copy update.cmd, zelvik-update.exe, zelvik-list.exe and the change list into the game folder, and start update.cmd there.
goto wait
:no_list_exe
echo zelvik-list.exe is not in this folder, and update.cmd needs it to check the list and make the backup. Copy it here from the zip, beside update.cmd and zelvik-update.exe, and start update.cmd again.
goto wait
:no_update_exe
echo zelvik-update.exe is not in this folder. Copy it here from the zip, beside update.cmd and zelvik-list.exe, and start update.cmd again. GAME.DAT is unchanged.
goto wait
:no_backup
echo Could not make the backup GAME.BAK, so nothing was changed: mend what the message above names, and run update.cmd again.
:wait
echo.
pause
exit /b %status%

rem One line of check --verdict: what the launcher does about it. A line
rem "backup VERDICT GAME.BAK" says what GAME.BAK is.
:note
if "%1"=="backup" set bak=%2
if "%1"=="backup" goto :eof
if "%1"=="fits" set go=1
if "%1"=="partly_applied" set go=1
if "%1"=="fits" set /a fitting+=1
if "%1"=="partly_applied" set /a fitting+=1
if not "%3"=="" set menu=%3
if "%1"=="does_not_fit" set ask=1
if "%1"=="has_mistakes" set ask=1
if "%1"=="header" set ask=1
if "%1"=="differs_elsewhere" set ask=1
if "%1"=="other_length" set ask=1
if "%1"=="not_its_trailer" set ask=1
if "%1"=="trailer_lengths" set ask=1
if "%1"=="no_records" set empty=1
if "%1"=="refused" set stop=1
if "%1"=="missing" set stop=1
if "%1"=="unreadable" set stop=1
if "%1"=="not_a_list" set stop=1
goto :eof
