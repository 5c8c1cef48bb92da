// The plugin's code lives in the vnt_sdk archive, linked in whole.
