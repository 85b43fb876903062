"""The registry entries of an installed module product dex, as .reg text: its bridge
registration (the module list, its own and another module's entry), the bridge's own key, a
user's registration, and installed-programs entries of three versions (two of them its own)."""

PRODUCT = r"HKEY_LOCAL_MACHINE\Software\Norvane\Lattix\mirelle"
UNINSTALL = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def reg_string(text):
    """text as a .reg string holds it (Windows paths carry backslashes)."""
    return str(text).replace("\\", "\\\\").replace('"', '\\"')


def module_product_entries(plugin, other_plugin, bridge, default_value="list:dex,other,,dex",
                           with_module_value=True):
    plugin, other_plugin, bridge = map(reg_string, (plugin, other_plugin, bridge))
    module_value = f'"dex"="{plugin}|ZGlnZXN0|more"\n' if with_module_value else ""
    default = f'@="{default_value}"\n' if default_value is not None else ""
    return rf"""
[{PRODUCT}]
{default}{module_value}"other"="{other_plugin}|b3RoZXI="
"Lattix"="{bridge}"

[HKEY_LOCAL_MACHINE\Software\Norvane\Lattix\lattix]
"Reference"="abc"

[HKEY_CURRENT_USER\Software\Norvane\Lattix\mirelle]
"dex"="{plugin}|ZGlnZXN0"

[{UNINSTALL}\Ambrel dex v2.1 For 32bit]
"DisplayName"="Ambrel dex v2.1"

[{UNINSTALL}\Ambrel dex v2.1 For 32bit\Parts]
"Count"=dword:00000002

[{UNINSTALL}\Ambrel dex v2.2 For 32bit]
"DisplayName"="Ambrel dex v2.2"

[{UNINSTALL}\Ambrel dex v2.3 For 32bit]
"DisplayName"="Ambrel dex v2.3"
"""
