/*
 * Meta stub that includes the exec stub named by __QXE_EXEC_STUB_FILE__. A constructor creates one
 * runtime app per entry of __qxecc_elf_attrs, registers that entry's hardware model, then
 * registers file a's and library x's units, and stores the app at index 0 in my_app. A destructor
 * destroys each app.
 */
#ifdef TAVLIN_VER_USED
#undef TAVLIN_VER_USED
#endif
#include <libtavlin/tavlin_ver.h>
#define TAVLIN_VER_USED TAVLIN_VER(25, 1, 0)
#define TAVLIN_INCLUDE_QXECC_API
#include <libtavlin/tavlin_qxecc.h>

#include __QXE_EXEC_STUB_FILE__

struct tavlin_app* my_app;

static struct tavlin_app* __qxecc_my_app_app_ptrs[NUM_TARGETS];
/* Library x's version 9 comes first, then a.o's 5, both from .tavlin_dev_ver sections. */
static uint64_t __qxecc_ver_info[2] = {9, 5};

void _qxecc_file_a_register_all(struct tavlin_app *app);
void _qxecc_lib_x_register_all(struct tavlin_app *app);

static __attribute__ ((constructor)) void _qxecc_app_my_app_register_all() {
	for (unsigned i = 0; i < NUM_TARGETS; i++) {
		struct tavlin_app_attr app_attr;
		app_attr.tavlin_dev_versions = __qxecc_ver_info;
		app_attr.tavlin_dev_versions_len_size = 2;
		app_attr.qxe_api_version = __qxecc_elf_attrs[i].qxe_api_version;
		app_attr.app_name = "my_app";
		app_attr.app_ptr = (void*)__qxecc_elf_attrs[i].dev_exec;
		app_attr.app_bsize = __qxecc_elf_attrs[i].dev_exec_size;
		app_attr.sig_ptr = (void*)__qxecc_elf_attrs[i].sig_data;
		/* sig_size and proc_attr_size point into the stub's signature data, so the sizes are read
		   when the constructor runs. */
		app_attr.sig_bsize = *__qxecc_elf_attrs[i].sig_size;
		app_attr.qxe_sec_attr_ptr = (void*)__qxecc_elf_attrs[i].proc_attr_data;
		app_attr.qxe_sec_attr_bsize = *__qxecc_elf_attrs[i].proc_attr_size;

		tavlin_app_create(&app_attr, &__qxecc_my_app_app_ptrs[i]);
		tavlin_app_hw_model_register(__qxecc_my_app_app_ptrs[i], __qxecc_elf_attrs[i].ID);
		_qxecc_file_a_register_all(__qxecc_my_app_app_ptrs[i]);
		_qxecc_lib_x_register_all(__qxecc_my_app_app_ptrs[i]);
	}
	my_app = __qxecc_my_app_app_ptrs[0];
}

static __attribute__ ((destructor)) void _qxecc_my_app_deregister_all() {
	for (unsigned i = 0; i < NUM_TARGETS; i++) {
		tavlin_app_destroy(__qxecc_my_app_app_ptrs[i]);
	}
}

