# System libraries, all from Debian packages listed in scripts/packages.txt.
# Imported targets are created only once, so any folder may link them.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# quarn_npm_packages(<target> <folder> [<variable>]): <target> installs the npm packages of <folder>
# (app/ui, or a browser check's under tests/) through scripts/npm-packages at every build: one
# install at a time, and only when the installed ones came from another package-lock.json (also
# after node_modules was removed). <variable> names the stamp it keeps in the build folder, which
# changes only when the packages do, for what is built from them to depend on.
function(quarn_npm_packages target folder)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
  string(MAKE_C_IDENTIFIER "${rel}" name)
  set(stamp ${CMAKE_BINARY_DIR}/npm-packages/${name}.stamp)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/npm-packages)
  add_custom_target(${target}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/npm-packages ${folder} ${stamp}
    BYPRODUCTS ${stamp}
    COMMENT "Checking the npm packages of ${rel}"
    VERBATIM)
  if(ARGC GREATER 2)
    set(${ARGV2} ${stamp} PARENT_SCOPE)
  endif()
endfunction()
