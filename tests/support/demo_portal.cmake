# Test helpers that run the demo HR portal (tests/fixtures/demo_portal) and the Django admin site
# (tests/fixtures/admin_site) over HTTPS.
#
# The certificate lives in one folder per checkout so that the hash a build trusts
# (PORTAL_TRUSTED_SPKI, from `scripts/demo-cert.sh build/demo-cert`) matches what the tests serve.
set(PORTAL_DEMO_CERT_DIR "${PROJECT_SOURCE_DIR}/build/demo-cert"
    CACHE PATH "Folder of the demo portal's certificate (made by scripts/demo-cert.sh)")
# Debian's interpreter first: the server needs only the standard library, and a version
# manager's shim in PATH can take seconds to start.
find_program(PORTAL_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PORTAL_PYTHON3 NAMES python3 REQUIRED)

add_library(demo_portal_support STATIC ${CMAKE_CURRENT_LIST_DIR}/demo_portal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp)
target_include_directories(demo_portal_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(demo_portal_support PRIVATE
  PORTAL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  PORTAL_DEMO_CERT_DIR="${PORTAL_DEMO_CERT_DIR}"
  PORTAL_PYTHON3="${PORTAL_PYTHON3}")

# Needs python3-django at test time only.
add_library(admin_site_support STATIC ${CMAKE_CURRENT_LIST_DIR}/admin_site.cpp)
target_link_libraries(admin_site_support PUBLIC demo_portal_support
  PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(admin_site_support PRIVATE PORTAL_PYTHON3="${PORTAL_PYTHON3}")
