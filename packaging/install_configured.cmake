# Run by `cmake --install` and by cpack: installs the files that name the installed programs by
# their absolute paths (the pkexec launcher, its polkit action, the desktop entry). They are filled
# in here, at install time, because only now is the prefix known: `cmake --install --prefix DIR`
# and cpack's /usr both differ from the prefix the build was configured with.
#
# Set by the install rule that includes this file: QF_SOURCE_DIR, QF_WORK_DIR, QF_BINDIR and
# QF_DATADIR (as GNUInstallDirs gives them, relative to the prefix or absolute).
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${QF_${dir}}")
    set(full_${dir} "${QF_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${QF_${dir}}")
  endif()
endforeach()
set(QF_INSTALLED_PROGRAM "${full_BINDIR}/quillfern")
set(QF_INSTALLED_LAUNCHER "${full_BINDIR}/quillfern-pkexec")

# A folder of its own for each run, since an install and a package build may run side by side.
string(RANDOM LENGTH 12 run)
set(work "${QF_WORK_DIR}/configured-${run}")
configure_file("${QF_SOURCE_DIR}/packaging/quillfern-pkexec.in" "${work}/quillfern-pkexec" @ONLY)
configure_file("${QF_SOURCE_DIR}/packaging/org.vantorel.quillfern.policy.in"
               "${work}/org.vantorel.quillfern.policy" @ONLY)
configure_file("${QF_SOURCE_DIR}/packaging/org.vantorel.quillfern.desktop.in"
               "${work}/org.vantorel.quillfern.desktop" @ONLY)
file(INSTALL DESTINATION "${full_BINDIR}" TYPE PROGRAM FILES "${work}/quillfern-pkexec")
file(INSTALL DESTINATION "${full_DATADIR}/polkit-1/actions" TYPE FILE
     FILES "${work}/org.vantorel.quillfern.policy")
file(INSTALL DESTINATION "${full_DATADIR}/applications" TYPE FILE
     FILES "${work}/org.vantorel.quillfern.desktop")
file(REMOVE_RECURSE "${work}")
