/*
 * Host half of a library stub: with TAVLIN_VER_USED set to TAVLIN_VER(25, 1, 0), the library's
 * registration function calls each member file's registration function on the same app, file a
 * first and then file b.
 */
#ifdef TAVLIN_VER_USED
#undef TAVLIN_VER_USED
#endif
#include <libtavlin/tavlin_ver.h>
#define TAVLIN_VER_USED TAVLIN_VER(25, 1, 0)
#define TAVLIN_INCLUDE_QXECC_API
#include <libtavlin/tavlin_qxecc.h>

void _qxecc_file_a_register_all(struct tavlin_app* app_name);
void _qxecc_file_b_register_all(struct tavlin_app* app_name);

void _qxecc_lib_my_lib_2_register_all(struct tavlin_app* app_name)
{
	_qxecc_file_a_register_all(app_name);
	_qxecc_file_b_register_all(app_name);
}

